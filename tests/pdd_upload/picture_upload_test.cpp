/*
 * Drives UploadPicture against the shared sandbox, which answers as both the signature endpoint
 * and the store and logs every request and stored picture. SetUp resets the upload state before
 * each test, so logs start empty and signatures are numbered from "sign-1". The tests cover sizing
 * by picture kind, the exact bytes and header order of both requests, one signature per picture,
 * unreadable pictures that are sent unchanged, and broken answers that end in an empty address.
 */
#include "pinduoduo/upload/picture_upload.h"

#include "support/allocation_probe.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qorvalin::pinduoduo {
namespace {

using testing::MakePicture;
using testing::PictureSpec;
using testing::Sandbox;

class PictureUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox is shared by all tests, so the reset on the next line is what keeps one test's
    // requests and stored pictures out of the next test's checks.
    sandbox_ = &Sandbox::Shared();
    testing::ResetPinduoduoUpload();
  }
  // The store request of the latest upload, from the sandbox's log.
  std::optional<testing::LoggedRequest> LastStoreRequest() const {
    // Keeps the last match in the log, so earlier uploads in the same test are passed over; it is
    // empty when no store request was made.
    std::optional<testing::LoggedRequest> hit;
    for (auto& r : sandbox_->Requests())
      if (r.path == "/v3/store_image") hit = r;
    return hit;
  }
  Sandbox* sandbox_ = nullptr;
};

// Expected sizes by kind, read from the table: a 300×300 main becomes 481×481, while a 300×481
// main becomes 482×482. A 600×800 colour picture becomes 600×600. Details are capped at 1200 wide
// and 1500 high and raised to at least 481 wide. Kind 7 passes through unchanged.
TEST_F(PictureUploadTest, SizeRulesByKind) {
  struct Case {
    const char* name;
    PictureSpec spec;
    int kind;
    int width, height;    // as the store received it
    const char* format;   // as the store received it
  };
  const Case cases[] = {
      {"small main", {.width = 300, .height = 300}, 0, 481, 481, "jpeg"},
      {"main 481 high", {.width = 300, .height = 481}, 0, 482, 482, "jpeg"},
      {"main 481 square png", {.width = 481, .height = 481, .format = "png", .noise = 90}, 0, 481, 481, "png"},
      {"colour portrait", {.width = 600, .height = 800}, 2, 600, 600, "jpeg"},
      {"wide main, no upper limit", {.width = 2000, .height = 1000}, 0, 2000, 2000, "jpeg"},
      {"tall detail", {.width = 750, .height = 2000, .format = "png", .noise = 0}, 1, 750, 1500, "jpeg"},
      {"wide detail", {.width = 1300, .height = 1000, .format = "png", .noise = 0}, 1, 1200, 1000, "jpeg"},
      {"narrow detail", {.width = 300, .height = 200, .format = "png", .noise = 0}, 1, 481, 200, "jpeg"},
      {"detail within limits", {.width = 800, .height = 1200, .format = "png", .noise = 0}, 1, 800, 1200, "png"},
      {"big detail png re-encoded first", {.width = 800, .height = 1200, .format = "png", .noise = 120}, 1, 800, 1200, "jpeg"},
      {"other kind untouched", {.width = 300, .height = 300, .format = "png"}, 7, 300, 300, "png"},
  };
  std::string cookie = "PASS_ID=abc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string picture = MakePicture(c.spec);
    const std::string original = picture;
    // The picture is passed by reference, and the checks below read the buffer after the call to
    // see the bytes that were actually sent.
    std::string address = UploadPicture(picture, cookie, static_cast<PictureKind>(c.kind));
    auto stored = testing::StoredPictures();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().width, c.width);
    EXPECT_EQ(stored.back().height, c.height);
    EXPECT_EQ(stored.back().format, c.format);
    EXPECT_EQ(stored.back().bytes, picture.size()) << "the caller's buffer holds what was sent";
    EXPECT_EQ(address, stored.back().address);
    if (std::string(c.format) == "png") EXPECT_EQ(picture, original) << "an unchanged picture is sent as it came";
  }
  // The big PNG case really was above the file limit, the 481 one below it.
  EXPECT_GT(MakePicture({.width = 800, .height = 1200, .format = "png", .noise = 120}).size(), kPictureFileLimit);
  EXPECT_LT(MakePicture({.width = 481, .height = 481, .format = "png", .noise = 90}).size(), kPictureFileLimit);
}

TEST_F(PictureUploadTest, RequestsAndBodyByteForByte) {
  std::string picture = MakePicture({.width = 500, .height = 500});
  std::string cookie = "PASS_ID=abc";
  std::string address = UploadPicture(picture, cookie, PictureKind::Main);

  auto requests = sandbox_->Requests();
  // One upload makes exactly two requests, the signature request first and then the store request.
  ASSERT_EQ(requests.size(), 2u);
  const auto& sign = requests[0];
  EXPECT_EQ(sign.method, "POST");
  EXPECT_EQ(sign.path, "/galerie/business/get_signature");
  EXPECT_TRUE(sign.tls);
  EXPECT_EQ(sign.body, R"({"bucket_tag":"pdd_goods"})");
  EXPECT_EQ(sign.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(sign.Header("Cookie").find("PASS_ID=abc"), std::string::npos);
  // The cookie is passed by reference, and the signature answer's cookie is added to it for later
  // calls.
  EXPECT_NE(cookie.find(testing::kSignatureCookie), std::string::npos) << "the answer's cookie is merged";

  const auto& store = requests[1];
  EXPECT_EQ(store.path, "/v3/store_image");
  EXPECT_FALSE(store.HasHeader("Cookie"));
  const std::string expected_body =
      "------WebKitFormBoundaryiH6WYzuCXTJpGviZ\r\nContent-Disposition: form-data; name=\"upload_sign\"\r\n\r\n"
      "sign-1\r\n------WebKitFormBoundaryiH6WYzuCXTJpGviZ\r\nContent-Disposition: form-data; name=\"image\"; "
      "filename=\"1.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
      picture +
      "\r\n------WebKitFormBoundaryiH6WYzuCXTJpGviZ\r\nContent-Disposition: form-data; "
      "name=\"forbid_override\"\r\n\r\nfalse\r\n------WebKitFormBoundaryiH6WYzuCXTJpGviZ--";
  // The check is a plain boolean, so a mismatch does not print the binary picture body.
  EXPECT_TRUE(store.body == expected_body) << "body differs from the form layout";
  // The header lines in table order, right after Host.
  std::vector<std::string> names;
  for (const auto& [name, value] : store.headers) names.push_back(name);
  // A missing header gives names.size(), which ranks it last; the Header value checks below catch
  // a header that is absent.
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("Content-Type"), pos("Origin"));
  EXPECT_LT(pos("Origin"), pos("Sec-Fetch-Mode"));
  EXPECT_LT(pos("Sec-Fetch-Mode"), pos("User-Agent"));
  EXPECT_EQ(store.Header("Content-Type"), "multipart/form-data; boundary=----WebKitFormBoundaryiH6WYzuCXTJpGviZ");
  EXPECT_EQ(store.Header("Origin"), "https://" + sandbox_->HostPort());
  EXPECT_EQ(store.Header("Sec-Fetch-Mode"), "cors");
  EXPECT_EQ(store.Header("User-Agent"), kBrowserUserAgent);

  // The answer's "\/" escapes are decoded: a plain address comes back.
  EXPECT_EQ(address, "https://" + sandbox_->HostPort() + "/stored/1.jpeg");
}

// Three uploads give "sign-1" to "sign-3", so each picture triggers a fresh signature request and
// no signature is reused.
TEST_F(PictureUploadTest, EveryPictureGetsItsOwnSignature) {
  std::string cookie;
  for (int i = 0; i < 3; ++i) {
    std::string picture = MakePicture({.width = 500, .height = 500});
    EXPECT_FALSE(UploadPicture(picture, cookie, PictureKind::Main).empty());
  }
  auto stored = testing::StoredPictures();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].signature, "sign-1");
  EXPECT_EQ(stored[1].signature, "sign-2");
  EXPECT_EQ(stored[2].signature, "sign-3");
}

// Each bad input is tried for kinds 0, 1 and 2. The upload must return "", leave the buffer as it
// was, and still send the bytes to the store. When the probe works, no single allocation may reach
// 64 MiB (67,108,864 bytes), so a chunk that declares 1.8 GB must never be allocated at its
// declared size.
TEST_F(PictureUploadTest, BadPicturesAreSentUnchangedAndEndEmpty) {
  std::string jpeg = MakePicture({.width = 600, .height = 600});
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"two bytes", "\xFF\xD8"},
      {"truncated jpeg header", jpeg.substr(0, 40)},
      {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)"},
      {"20000 x 20000 png", testing::HugeBlankPng(20000)},
      // A PNG declaring a 1.8 GB text chunk, inside icon files.
      {"icon file", testing::IconFileHolding(testing::PngDeclaringChunk("tEXt", 1'800'000'000))},
      {"Apple icon file", testing::AppleIconFileHolding(testing::PngDeclaringChunk("tEXt", 1'800'000'000))},
  };
  std::string cookie;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    for (int kind : {0, 1, 2}) {
      std::string picture = bytes;
      const std::size_t largest = testing::LargestAllocationDuring(
          [&] { EXPECT_EQ(UploadPicture(picture, cookie, static_cast<PictureKind>(kind)), ""); });
      if (testing::AllocationProbeAvailable()) EXPECT_LT(largest, 64u << 20);
      EXPECT_EQ(picture, bytes);
      auto store = LastStoreRequest();
      ASSERT_TRUE(store);
      // The exact bytes must sit between the part header and the next boundary, so even the empty
      // input goes out as an empty file part.
      EXPECT_NE(store->body.find("Content-Type: image/jpeg\r\n\r\n" + bytes + "\r\n------"), std::string::npos);
    }
  }
}

TEST_F(PictureUploadTest, BrokenAnswersGiveEmptyAddress) {
  std::string cookie;
  // A signature endpoint that answers garbage: the store is still asked, with
  // an empty signature, and refuses.
  testing::SetSignatureAnswer("<html>502 Bad Gateway</html>");
  std::string picture = MakePicture({.width = 500, .height = 500});
  EXPECT_EQ(UploadPicture(picture, cookie, PictureKind::Main), "");
  auto stored = testing::StoredPictures();
  ASSERT_EQ(stored.size(), 1u);
  // The sandbox still stores the picture under the empty signature; the empty address comes from
  // the refusing answer.
  EXPECT_EQ(stored[0].signature, "");

  // A store answer without "url".
  testing::ResetPinduoduoUpload();
  testing::SetStoreAnswer(R"({"success":true,"result":{"path":"x.jpg"}})");
  picture = MakePicture({.width = 500, .height = 500});
  EXPECT_EQ(UploadPicture(picture, cookie, PictureKind::Main), "");

  // A store that cuts the connection.
  testing::ResetPinduoduoUpload();
  sandbox_->AddFault({.kind = testing::FaultKind::ResetBeforeAnswer, .path_pattern = "/v3/store_image"});
  picture = MakePicture({.width = 500, .height = 500});
  EXPECT_EQ(UploadPicture(picture, cookie, PictureKind::Main), "");
}

}  // namespace
}  // namespace qorvalin::pinduoduo
