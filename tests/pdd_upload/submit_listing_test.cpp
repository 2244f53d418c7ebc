/*
 * Tests SubmitListing against the sandbox. The pictures in a collected listing are fetched,
 * reshaped and stored one at a time, the category is looked up from the title, and the shop fields
 * are inserted. The listing is then posted as a jsonBody form field. Answers scripted per test
 * cover the retry paths: a signature failure sent once more, a rate limit waited out, price ranges
 * narrowed within a bound, and a request that went out and is never sent twice. SubmitResult's
 * kind tells Received, Lost and NotSent apart.
 */
#include "pinduoduo/upload/submit_listing.h"

#include "json/json_doc.h"
#include "pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/shop_fields.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/test_pictures.h"
#include "web/endpoints.h"
#include "web/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <string>
#include <thread>
#include <vector>

namespace qorvalin::pinduoduo {
namespace {

using testing::MakePicture;
using testing::Sandbox;

// An address as it stands inside the JSON text ("/" escaped).
std::string Escaped(std::string_view address) {
  std::string out;
  for (char c : address) out += (c == '/') ? std::string("\\/") : std::string(1, c);
  return out;
}

// Shelf index 0 gives Shelf_mode "1"; username and mall_id become owner_name and owner_id, as
// ShopFieldsText shows.
const std::string kShop = ShopFields(0, R"({"username":"小店主","mall_id":445566,"x":1})");

class SubmitListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    // Stored pictures, submitted listings and scripted answers start empty for each test.
    testing::ResetPinduoduoUpload();
  }

  // A product whose pictures are hosted by the sandbox: `colours`, `mains` and
  // `details` pictures named c1.., m1.., d1...
  fixtures::Product HostedProduct(int colours, int mains, int details) {
    fixtures::Product p;
    p.colours.clear();
    p.main.clear();
    p.details.clear();
    // Colours are 600x800, so their squaring shows. Details are 750x2000, taller than the 1500
    // cut.
    auto host = [](const std::string& name, int w, int h) {
      return Escaped(testing::HostPicture(name, MakePicture({.width = w, .height = h})));
    };
    for (int i = 1; i <= colours; ++i) p.colours.push_back(host("c" + std::to_string(i) + ".jpg", 600, 800));
    for (int i = 1; i <= mains; ++i) p.main.push_back(host("m" + std::to_string(i) + ".jpg", 800, 800));
    for (int i = 1; i <= details; ++i) p.details.push_back(host("d" + std::to_string(i) + ".jpg", 750, 2000));
    return p;
  }

  std::string Submit(std::string_view listing, SubmitOptions options = {}) {
    // Only the answer text; tests that need the result's kind call SubmitListing directly.
    return SubmitListing(cookie_, listing, kShop, options).answer;
  }

  Sandbox* sandbox_ = nullptr;
  // A member because SubmitListing adds the signature cookie to it, as checked below.
  std::string cookie_ = "PASS_ID=store";
};

TEST_F(SubmitListingTest, ShopFieldsText) {
  EXPECT_EQ(kShop, R"("Shelf_mode":"1","owner_name":"小店主","owner_id":445566,)");
  // Shelf indexes 1 and -1 give "2" and "0". An empty shop text leaves both the name and owner_id
  // empty.
  EXPECT_EQ(ShopFields(1, ""), R"("Shelf_mode":"2","owner_name":"","owner_id":,)");
  EXPECT_EQ(ShopFields(-1, ""), R"("Shelf_mode":"0","owner_name":"","owner_id":,)");
  // An escaped quote inside the name does not end it.
  EXPECT_EQ(ShopFields(0, R"({"username":"A\"B\\","mall_id":7,"x":1})"),
            R"("Shelf_mode":"1","owner_name":"A\"B\\","owner_id":7,)");
  // A store id that is not a number never reaches the listing.
  EXPECT_EQ(ShopFields(0, R"({"username":"a","mall_id":1,"goods_name":"x","y":2})"),
            R"("Shelf_mode":"1","owner_name":"a","owner_id":1,)");
  // mall_id is followed by "}" and not by a comma here, so owner_id stays empty and "catid":9
  // never gets in.
  EXPECT_EQ(ShopFields(0, R"({"username":"a","mall_id":1}"catid":9,"y":2})"),
            R"("Shelf_mode":"1","owner_name":"a","owner_id":,)");
  // With an empty category answer, the fallback catid 17087 is appended.
  EXPECT_EQ(ProductShopFields(kShop, ""), kShop + R"("catid":17087,)");
}

TEST_F(SubmitListingTest, PicturesMovedCategoryAddedAndSubmitted) {
  // Stored order: colours 0-1, mains 2-6 (m1, missing, m2, m3, local file), details 7-8, item
  // picture 9; ten in all.
  fixtures::Product p = HostedProduct(2, 3, 2);
  // A main picture whose host answers 404 with an HTML page is left out.
  p.main.insert(p.main.begin() + 1, Escaped(sandbox_->Url("/pictures/missing.jpg")));
  // A local main picture file.
  fixtures::TempFolder folder;
  auto local = folder.path() / "本地主图.png";
  ASSERT_TRUE(platform::WriteWholeFile(local, MakePicture({.width = 500, .height = 500, .format = "png"})));
  p.main.push_back(local.string());
  const std::string listing = fixtures::Json(p);

  std::vector<std::string> stages;
  // One picture at a time: the store sees them in listing order.
  std::string answer =
      Submit(listing, {.on_stage = [&](std::string_view s) { stages.emplace_back(s); }, .pictures_at_once = 1});

  EXPECT_NE(answer.find("goods_id"), std::string::npos);
  // Each stage is announced once, in this order.
  EXPECT_EQ(stages, (std::vector<std::string>{"上传颜色图...", "上传主图...", "上传详情图...", "提交上传..."}));
  EXPECT_NE(cookie_.find(testing::kSignatureCookie), std::string::npos);

  // Pictures in the order colour, main, detail, item; every one with its own signature.
  auto stored = testing::StoredPictures();
  ASSERT_EQ(stored.size(), 2u + 5u + 2u + 1u);
  EXPECT_EQ(stored[0].width, 600);  // colour made square
  EXPECT_EQ(stored[0].height, 600);
  EXPECT_EQ(stored[3].format, "");  // the 404 page is still offered, and refused
  EXPECT_EQ(stored[6].width, 500);  // the local file
  EXPECT_EQ(stored[7].height, 1500);  // detail cut to 1500
  EXPECT_EQ(stored[9].width, 800);   // item picture = first main picture
  // The sandbox numbers signatures from sign-1, one per stored picture.
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].signature, "sign-" + std::to_string(i + 1));

  auto listings = testing::SubmittedListings();
  ASSERT_EQ(listings.size(), 1u);
  json::JsonDoc doc;
  ASSERT_TRUE(doc.parse(listings[0])) << "the submitted listing is valid JSON";
  const std::string item = "['itemList']['" + p.id + "']";
  EXPECT_EQ(doc.get_text(item + "['skuImgUrls'][0]"), stored[0].address);
  EXPECT_EQ(doc.get_text(item + "['skuImgUrls'][1]"), stored[1].address);
  // The refused picture is left out: wareImgUrls holds stored 2, 4, 5 and 6.
  ASSERT_EQ(doc.get_count(item + "['wareImgUrls']"), 4);
  EXPECT_EQ(doc.get_text(item + "['wareImgUrls'][0]"), stored[2].address);
  EXPECT_EQ(doc.get_text(item + "['wareImgUrls'][1]"), stored[4].address);
  EXPECT_EQ(doc.get_text(item + "['wareImgUrls'][3]"), stored[6].address);
  EXPECT_EQ(doc.get_text(item + ".itemImg"), stored[9].address);
  // Each detail picture becomes an img tag with a max-width of 750.0px, in order.
  EXPECT_EQ(doc.get_text(item + ".notes"),
            "<img align=\"absmiddle\" src=\"" + stored[7].address + "\" style=\"max-width: 750.0px;\">" +
                "<img align=\"absmiddle\" src=\"" + stored[8].address + "\" style=\"max-width: 750.0px;\">");
  // Shop members and the category stand right in front of itemId.
  EXPECT_NE(listings[0].find(kShop + R"("catid":8110,"itemId")"), std::string::npos);
  // The category is looked up once, with the whole title.
  EXPECT_EQ(testing::CategoryKeywords(), std::vector<std::string>{p.title});

  // The submission itself.
  auto last = sandbox_->LastRequest();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->path, "/upload/addGoodPddNew.php");
  // The submission goes out as plain HTTP without a Cookie header; the body starts with the
  // jsonBody field.
  EXPECT_FALSE(last->tls);
  EXPECT_FALSE(last->HasHeader("Cookie"));
  EXPECT_EQ(last->body.rfind("jsonBody=", 0), 0u);
}

TEST_F(SubmitListingTest, ColourPictureThatFailsBecomesEmptyText) {
  fixtures::Product p = HostedProduct(1, 1, 0);
  // The failed second colour keeps its slot as empty text, so skuImgUrls still has index 1.
  p.colours.push_back(Escaped(sandbox_->Url("/pictures/gone.jpg")));
  Submit(fixtures::Json(p));
  auto listings = testing::SubmittedListings();
  ASSERT_EQ(listings.size(), 1u);
  json::JsonDoc doc;
  ASSERT_TRUE(doc.parse(listings[0]));
  EXPECT_EQ(doc.get_text("['itemList']['" + p.id + "']['skuImgUrls'][1]"), "");
}

TEST_F(SubmitListingTest, TitleCutTo60GbkBytesCategoryUsesItWhole) {
  struct Case {
    std::string title;
    std::size_t kept_bytes;
  };
  std::string han31;
  // Each 裙 is 2 GBK bytes: 31 of them are 62 bytes, and cutting at 60 keeps 30.
  for (int i = 0; i < 31; ++i) han31 += "裙";
  const Case cases[] = {
      {han31, 60},              // 31 characters -> 30
      {"a" + han31, 59},        // the cut would fall inside a character
      {std::string(60, 'x'), 60},  // at the limit: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::ResetPinduoduoUpload();
    fixtures::Product p = HostedProduct(0, 0, 0);
    p.title = c.title;
    Submit(fixtures::Json(p));
    auto listings = testing::SubmittedListings();
    ASSERT_EQ(listings.size(), 1u);
    json::JsonDoc doc;
    ASSERT_TRUE(doc.parse(listings[0]));
    std::string sent = doc.get_text("['itemList']['" + p.id + "'].title");
    // The length is measured in GBK bytes, though the text is UTF-8.
    EXPECT_EQ(platform::GbkLength(sent), c.kept_bytes);
    // What was sent is always a prefix of the title.
    EXPECT_EQ(c.title.rfind(sent, 0), 0u);
    EXPECT_EQ(testing::CategoryKeywords().back(), c.title);
  }
  EXPECT_EQ(TruncateToBytes("ab\r\ncd", 3), "ab");  // CR LF is never split
  EXPECT_EQ(TruncateToBytes("ab\r\ncd", 4), "ab\r\n");
  // The limit never splits a character: "中" is kept, with no part of "文".
  EXPECT_EQ(TruncateToBytes("中文", 3), "中");
}

TEST_F(SubmitListingTest, CategoryAnswersAndThePerProductFallback) {
  struct Case {
    const char* name;
    std::string answer;
    std::string catid;
  };
  // cat_id_4 is taken first. With levels 3 and 4 empty, level 2 is used. Anything else, including
  // an id carrying other JSON text, gives the fallback 17087.
  const Case cases[] = {
      {"level 4 first", R"({"result":{"cat_info_v2_lists":[{"cat_id_1":1,"cat_id_2":2,"cat_id_3":3,"cat_id_4":4}]}})", "4"},
      {"empty level 4", R"({"result":{"cat_info_v2_lists":[{"cat_id_1":1,"cat_id_2":2,"cat_id_3":"","cat_id_4":""}]}})", "2"},
      {"no entries", R"({"result":{"cat_info_v2_lists":[]}})", "17087"},
      {"entry without ids", R"({"result":{"cat_info_v2_lists":[{"cat_name_1":"x"}]}})", "17087"},
      {"not json", "<html>登录已过期</html>", "17087"},
      {"id that is no number", R"({"result":{"cat_info_v2_lists":[{"cat_id_4":"1,\"price\":\"0.01"}]}})", "17087"},
  };
  // One run: each product gets its own category or the fallback, never the
  // previous product's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Product p = HostedProduct(0, 0, 0);
    p.title = std::string("商品 ") + c.name;
    // Answers are keyed by title, so each product gets its own.
    testing::SetCategoryAnswer(p.title, c.answer);
    Submit(fixtures::Json(p));
    std::string listing = testing::SubmittedListings().back();
    // The catid must stand directly before itemId.
    EXPECT_NE(listing.find("\"catid\":" + c.catid + ",\"itemId\""), std::string::npos) << listing;
  }
}

TEST_F(SubmitListingTest, SignatureFailureIsSentOnceMore) {
  fixtures::Product p = HostedProduct(0, 0, 0);
  // After the second signature failure, that answer is returned: exactly two sends.
  testing::ScriptUploadAnswers({std::string(testing::kUploadSignatureFailed), std::string(testing::kUploadSignatureFailed)});
  std::string answer = Submit(fixtures::Json(p));
  EXPECT_EQ(testing::SubmittedListings().size(), 2u);
  EXPECT_NE(answer.find("签名验证失败"), std::string::npos);
}

TEST_F(SubmitListingTest, CalledTooOftenWaitsThenSendsAgain) {
  // The default wait is 10 s; the test shortens it to 50 ms.
  EXPECT_EQ(SubmitOptions{}.busy_wait, std::chrono::milliseconds(10000));
  fixtures::Product p = HostedProduct(0, 0, 0);
  // One too-often answer, then the sandbox's usual success, so the second send gets a goods_id.
  testing::ScriptUploadAnswers({std::string(testing::kUploadTooOften)});
  std::string answer = Submit(fixtures::Json(p), {.busy_wait = std::chrono::milliseconds(50)});
  EXPECT_EQ(testing::SubmittedListings().size(), 2u);
  EXPECT_NE(answer.find("goods_id"), std::string::npos);
}

TEST_F(SubmitListingTest, StopEndsTheWaitWithoutSendingAgain) {
  fixtures::Product p = HostedProduct(0, 0, 0);
  // No scripted list and too-often as the standing answer, so every send is answered that way.
  testing::ScriptUploadAnswers({}, std::string(testing::kUploadTooOften));
  std::stop_source stop;
  // Stops 50 ms into the wait that follows the first answer.
  std::jthread stopper([&] {
    while (testing::SubmittedListings().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  // The full 10 s wait: only a stop that is honoured keeps this test short.
  // The answer that came is the result: the service said it made nothing.
  const SubmitResult result = SubmitListing(cookie_, fixtures::Json(p), kShop, {.stop = stop.get_token()});
  EXPECT_EQ(result.kind, SubmitAnswer::Received);
  EXPECT_EQ(result.answer, testing::kUploadTooOften);
  EXPECT_EQ(testing::SubmittedListings().size(), 1u);
}

TEST_F(SubmitListingTest, PriceRangeNarrowsFromTheBottom) {
  fixtures::Product p = HostedProduct(0, 0, 0);
  p.sale_price = "10.00";
  // Three price levels (10, 12, 30), each answered by one range-too-wide reply.
  p.skus = {{"1:1", "10.00", "5"}, {"1:2", "12.00", "5"}, {"1:3", "30.00", "5"}};
  std::string range(testing::kUploadRangeTooWide);
  testing::ScriptUploadAnswers({range, range, range});
  Submit(fixtures::Json(p));
  auto listings = testing::SubmittedListings();
  ASSERT_EQ(listings.size(), 4u);
  using V = std::vector<std::string>;
  // Order in the listing: salePrice, then the three specification prices.
  EXPECT_EQ(testing::PriceValues(listings[0]), (V{"10.00", "10.00", "12.00", "30.00"}));
  // Each retry raises every price below the next level to that level: 10 becomes 12, then 12
  // becomes 30.
  EXPECT_EQ(testing::PriceValues(listings[1]), (V{"12.00", "12.00", "12.00", "30.00"}));
  EXPECT_EQ(testing::PriceValues(listings[2]), (V{"30.00", "30.00", "30.00", "30.00"}));
  EXPECT_EQ(listings[3], listings[2]) << "one price level left: sent unchanged";
}

TEST_F(SubmitListingTest, PriceRangeRetriesAreBounded) {
  fixtures::Product p = HostedProduct(0, 0, 0);
  p.sale_price = "10.00";
  // "10.00" and "10" are one level, so nothing can be narrowed and the listing goes out unchanged.
  p.skus = {{"1:1", "10.00", "5"}, {"1:2", "10", "5"}};  // one level, written two ways
  testing::ScriptUploadAnswers({}, std::string(testing::kUploadRangeTooWide));
  std::string answer = Submit(fixtures::Json(p));
  auto listings = testing::SubmittedListings();
  // The first send plus 11 retries, then the last answer is returned.
  ASSERT_EQ(listings.size(), 1u + 11u);
  for (const auto& l : listings) EXPECT_EQ(l, listings[0]);
  EXPECT_NE(answer.find("商品规格中价格的范围过大"), std::string::npos);

  // The retries stop as soon as the answer changes; a signature failure in
  // between is sent once more.
  testing::ResetPinduoduoUpload();
  std::string range(testing::kUploadRangeTooWide);
  // A range answer, then a signature failure, then success: three sends.
  testing::ScriptUploadAnswers({range, std::string(testing::kUploadSignatureFailed)});
  answer = Submit(fixtures::Json(p));
  EXPECT_EQ(testing::SubmittedListings().size(), 3u);
  EXPECT_NE(answer.find("goods_id"), std::string::npos);
}

TEST_F(SubmitListingTest, UploadServiceThatClosesTheConnectionGivesEmptyAnswer) {
  fixtures::Product p = HostedProduct(0, 0, 0);
  sandbox_->AddFault({.kind = testing::FaultKind::ResetBeforeAnswer, .path_pattern = "/upload/addGoodPddNew.php"});
  // The connection reset leaves the answer text empty.
  EXPECT_EQ(Submit(fixtures::Json(p)), "");
}

// Once a submission went out the service may have made the product: its
// answer is what the seller must see, and a request without an answer is
// never sent again by anyone, libcurl included.
TEST_F(SubmitListingTest, ASubmissionThatWentOutIsAwaitedAndNeverSentTwice) {
  struct Case {
    const char* name;
    testing::FaultKind fault;
    bool stop;
    SubmitAnswer kind;
    std::string_view answer;
  };
  // A stop during a delayed answer still waits for it. Resets are Lost whether stopped or not.
  // Each case makes exactly one request.
  const Case cases[] = {
      {"delayed answer, stop meanwhile", testing::FaultKind::Delay, true, SubmitAnswer::Received, testing::kUploadSuccess},
      {"reset before the answer", testing::FaultKind::ResetBeforeAnswer, false, SubmitAnswer::Lost, ""},
      {"reset, stop meanwhile", testing::FaultKind::ResetBeforeAnswer, true, SubmitAnswer::Lost, ""},
  };
  const std::string submit_path = "/upload/addGoodPddNew.php";
  // The bodies of all requests to the submit path, taken from the sandbox's log.
  auto sent = [&] {
    std::vector<std::string> bodies;
    for (const auto& r : sandbox_->Requests())
      if (r.path == submit_path) bodies.push_back(r.body);
    return bodies;
  };
  fixtures::Product p = HostedProduct(0, 0, 0);
  // A connection to the service that an earlier submission left open.
  Submit(fixtures::Json(p));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetPinduoduoUpload();
    sandbox_->ClearLog();
    sandbox_->ClearFaults();
    // The fault acts once; the 600 ms delay lets the stop arrive while the answer is awaited.
    sandbox_->AddFault({.kind = c.fault, .path_pattern = submit_path, .delay = std::chrono::milliseconds(600), .times = 1});
    std::stop_source stop;
    std::vector<std::string> announced;
    std::jthread stopper([&] {
      // Cases without a stop end the thread at once.
      if (!c.stop) return;
      while (sent().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stop.request_stop();
    });
    const SubmitResult result = SubmitListing(
        cookie_, fixtures::Json(p), kShop,
        {.before_submit = [&](std::string_view listing) {
           // The hook hears of the request before it goes out.
           EXPECT_TRUE(sent().empty());
           // Built the same way as the body sent, so the final check compares exactly.
           announced.push_back("jsonBody=" + web::UrlEncode(listing, true, true));
           // Returning true lets the submission go ahead.
           return true;
         },
         .stop = stop.get_token()});
    // Joined first, so a stop requested by the thread has happened before the checks.
    stopper.join();
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.answer, c.answer);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(announced, sent());
  }
}

TEST_F(SubmitListingTest, ServiceThatCannotBeReachedIsNotSent) {
  fixtures::Product p = HostedProduct(0, 0, 0);
  const std::string listing = fixtures::Json(p);
  // A port nobody listens on.
  sandbox_->WriteEndpointsFile(sandbox_->folder() / "unreachable.ini", {{"upload_service_host", "127.0.0.1:1"}});
  // The endpoints file is chosen through the environment and read again by ReloadEndpoints.
  setenv("QORVALIN_ENDPOINTS", (sandbox_->folder() / "unreachable.ini").c_str(), 1);
  web::ReloadEndpoints();
  int hooks = 0;
  const SubmitResult result = SubmitListing(cookie_, listing, kShop, {.before_submit = [&](std::string_view) {
    ++hooks;
    return true;
  }});
  // Restored so later tests reach the sandbox again.
  setenv("QORVALIN_ENDPOINTS", sandbox_->endpoints_file().c_str(), 1);
  web::ReloadEndpoints();
  // The connection failed, so nothing went out, though the hook was still called once.
  EXPECT_EQ(result.kind, SubmitAnswer::NotSent);
  EXPECT_EQ(result.answer, "");
  EXPECT_EQ(hooks, 1) << "the hook hears of every request about to go out";
}

}  // namespace
}  // namespace qorvalin::pinduoduo
