// Several pictures of a product in flight together: the same listing and the
// same pictures as one at a time, whatever the line's pace; a hanging picture
// host costs its product one picture deadline; a stop ends everything at once.
#include "pinduoduo/upload/submit_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "json/json_doc.h"
#include "pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/shop_fields.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/test_pictures.h"

namespace qorvalin::pinduoduo {
namespace {

using std::chrono::milliseconds;
using testing::MakePicture;
using testing::Sandbox;

const std::string kShop = ShopFields(0, R"({"username":"小店主","mall_id":445566,"x":1})");

std::string Escaped(std::string_view address) {
  std::string out;
  for (char c : address) out += (c == '/') ? std::string("\\/") : std::string(1, c);
  return out;
}

// Threads of the process, less the ones Qt's picture scaling keeps in its
// pool for later pictures ("Thread (pooled)").
std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name != "Thread (pooled)";
  }
  return n;
}

class PictureTransfersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetPinduoduoUpload();
  }
  void TearDown() override {
    sandbox_->SetLatency({});
    sandbox_->ClearFaults();
  }

  // A product whose pictures the sandbox's picture host serves, named
  // `prefix` + c1.., m1.., d1.. (each picture a different one).
  fixtures::Product Hosted(const std::string& prefix, int colours, int mains, int details) {
    fixtures::Product p;
    p.colours.clear();
    p.main.clear();
    p.details.clear();
    int shade = 0;
    auto host = [&](const std::string& name, int w, int h) {
      const std::string bytes = MakePicture({.width = w + shade++, .height = h});
      return Escaped(testing::OnPictureHost(testing::HostPicture(prefix + name, bytes)));
    };
    for (int i = 1; i <= colours; ++i) p.colours.push_back(host("c" + std::to_string(i) + ".jpg", 600, 800));
    for (int i = 1; i <= mains; ++i) p.main.push_back(host("m" + std::to_string(i) + ".jpg", 800, 800));
    for (int i = 1; i <= details; ++i) p.details.push_back(host("d" + std::to_string(i) + ".jpg", 750, 1800));
    return p;
  }

  // The listing as the run submits it: the listing body's text.
  static std::string Listing(const fixtures::Product& p) { return BuildListingBody(fixtures::Json(p), {.detail_limit = 0}); }

  SubmitResult Submit(const std::string& listing, SubmitOptions options = {}) {
    return SubmitListing(cookie_, listing, kShop, options);
  }

  // What the store received, in an order of its own (arrival order depends
  // on the line).
  static std::vector<std::tuple<int, int, std::size_t, std::string>> Received() {
    std::vector<std::tuple<int, int, std::size_t, std::string>> out;
    for (const auto& s : testing::StoredPictures()) out.emplace_back(s.width, s.height, s.bytes, s.address);
    std::sort(out.begin(), out.end());
    return out;
  }

  Sandbox* sandbox_ = nullptr;
  std::string cookie_ = "PASS_ID=store";
};

TEST_F(PictureTransfersTest, OneOrFourAtATimeGiveTheSameListing) {
  struct Case {
    const char* what;
    std::function<fixtures::Product()> product;  // hosts its pictures
  };
  const Case cases[] = {
      {"no colour picture", [&] { return Hosted("n-", 0, 3, 3); }},
      {"ten detail pictures", [&] { return Hosted("t-", 1, 3, 10); }},
      {"a repeated address",
       [&] {
         fixtures::Product p = Hosted("r-", 2, 3, 3);
         p.main[2] = p.colours[0];  // a colour picture that is a main picture too
         p.details[1] = p.main[0];  // and a main picture that is a detail picture too
         return p;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> submitted;
    std::vector<std::tuple<int, int, std::size_t, std::string>> pictures;
    fixtures::Product product;
    for (int at_once : {1, 4}) {
      testing::ResetPinduoduoUpload();
      testing::SetStoredAddressesByContent(true);
      product = c.product();
      const std::string listing = Listing(product);
      std::vector<std::string> stages;
      const SubmitResult result =
          Submit(listing, {.on_stage = [&](std::string_view s) { stages.emplace_back(s); }, .pictures_at_once = at_once});
      EXPECT_EQ(result.kind, SubmitAnswer::Received);
      EXPECT_EQ(stages, (std::vector<std::string>{"上传颜色图...", "上传主图...", "上传详情图...", "提交上传..."}));
      ASSERT_EQ(testing::SubmittedListings().size(), 1u);
      // Every picture with a signature of its own.
      std::set<std::string> signatures;
      for (const auto& s : testing::StoredPictures()) signatures.insert(s.signature);
      EXPECT_EQ(signatures.size(), testing::StoredPictures().size());
      EXPECT_EQ(signatures.count(""), 0u);
      if (submitted.empty()) {
        submitted = testing::SubmittedListings();
        pictures = Received();
        continue;
      }
      EXPECT_EQ(testing::SubmittedListings(), submitted);
      EXPECT_EQ(Received(), pictures);
    }
    json::JsonDoc doc;
    ASSERT_TRUE(doc.parse(submitted[0]));
    // Every picture went: a listing without them would compare equal too.
    EXPECT_EQ(doc.get_count("['itemList']['" + product.id + "']['wareImgUrls']"), static_cast<int>(product.main.size()));
    for (const auto& s : testing::StoredPictures()) EXPECT_NE(s.address, "") << s.signature;
  }
}

// A signature answer that a redirect brought from another host puts none of
// that host's cookies into the store's cookie; the store's own host does.
TEST_F(PictureTransfersTest, OnlyTheStoresOwnHostSetsTheRunsCookies) {
  const std::string planting = "/set-cookie?c=planted%3D1";
  for (const bool own_host : {false, true}) {
    for (const int at_once : {1, 4}) {
      SCOPED_TRACE(std::string(own_host ? "own host" : "another host") + ", " + std::to_string(at_once) + " at a time");
      testing::ResetPinduoduoUpload();
      sandbox_->ClearFaults();
      const std::string location =
          own_host ? planting : "https://localhost:" + std::to_string(sandbox_->port()) + planting;
      sandbox_->AddFault({.kind = testing::FaultKind::Redirect, .path_pattern = "/galerie/business/get_signature",
                          .location = location});
      cookie_ = "PASS_ID=store";
      Submit(Listing(Hosted("cookie-" + std::to_string(own_host) + std::to_string(at_once) + "-", 0, 2, 0)),
             {.pictures_at_once = at_once});
      EXPECT_EQ(cookie_.find("planted=1") != std::string::npos, own_host);
      EXPECT_NE(cookie_.find("PASS_ID="), std::string::npos);
    }
  }
}

TEST_F(PictureTransfersTest, ALinesPaceChangesNoListing) {
  std::vector<std::string> submitted;
  for (int latency : {0, 500}) {
    testing::ResetPinduoduoUpload();
    testing::SetStoredAddressesByContent(true);
    const std::string listing = Listing(Hosted("p-", 1, 3, 2));
    sandbox_->SetLatency(milliseconds(latency));
    EXPECT_EQ(Submit(listing).kind, SubmitAnswer::Received) << latency;
    for (const auto& s : testing::StoredPictures()) EXPECT_NE(s.address, "") << latency;
    if (submitted.empty()) submitted = testing::SubmittedListings();
    else EXPECT_EQ(testing::SubmittedListings(), submitted);
  }
}

TEST_F(PictureTransfersTest, AHangingPictureHostCostsOnlyItsProduct) {
  fixtures::Product hanging = Hosted("h-", 1, 3, 2);
  // Its second main picture comes from a host that never answers.
  hanging.main[1] = Escaped(testing::OnPictureHost(
      testing::HostPicture("hang-m2.jpg", MakePicture({.width = 800, .height = 800}))));
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/pictures/hang-.*",
                      .delay = std::chrono::seconds(30)});
  const std::size_t threads = ThreadsOfThisProcess();

  const auto started = std::chrono::steady_clock::now();
  const SubmitResult first = Submit(Listing(hanging), {.picture_deadline = std::chrono::seconds(1)});
  // The picture's deadline, not the host's 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(first.kind, SubmitAnswer::Received);
  // The hanging picture is left out as any failed main picture is; the others went.
  json::JsonDoc doc;
  ASSERT_TRUE(doc.parse(testing::SubmittedListings().back()));
  EXPECT_EQ(doc.get_count("['itemList']['" + hanging.id + "']['wareImgUrls']"), 2);

  fixtures::Product next = Hosted("x-", 1, 3, 2);
  next.id = "623456789013";
  EXPECT_EQ(Submit(Listing(next)).kind, SubmitAnswer::Received);
  ASSERT_TRUE(doc.parse(testing::SubmittedListings().back()));
  EXPECT_EQ(doc.get_count("['itemList']['" + next.id + "']['wareImgUrls']"), 3);
  EXPECT_EQ(ThreadsOfThisProcess(), threads) << "no thread outlives its product";
}

TEST_F(PictureTransfersTest, AStopEndsTransfersInFlightAtOnce) {
  const std::string listing = Listing(Hosted("slow-", 2, 3, 3));
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/pictures/slow-.*",
                      .delay = std::chrono::seconds(20)});
  auto downloads = [&] {
    int n = 0;
    for (const auto& r : sandbox_->Requests()) n += r.path.rfind("/pictures/slow-", 0) == 0;
    return n;
  };
  std::stop_source stop;
  SubmitResult result;
  std::jthread submitting([&] { result = Submit(listing, {.stop = stop.get_token()}); });
  for (int i = 0; i < 500 && downloads() < 4; ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(downloads(), 4) << "four pictures in flight, no more";
  const auto stopped_at = std::chrono::steady_clock::now();
  stop.request_stop();
  submitting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(1));
  EXPECT_EQ(result.kind, SubmitAnswer::NotSent);
  EXPECT_TRUE(testing::StoredPictures().empty());
  EXPECT_TRUE(testing::SubmittedListings().empty());
}

}  // namespace
}  // namespace qorvalin::pinduoduo
