// The check before an upload: what it says of each product, and that the run
// which follows sends what it said and fetches no main picture again.

#include "pinduoduo/upload/listing_check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "history/upload_history.h"
#include "pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_check_run.h"
#include "pinduoduo/upload/picture_cache.h"
#include "pinduoduo/upload/upload_run.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/test_pictures.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;

class ListingCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Sandbox::Shared().ClearLog();
    testing::ResetPinduoduoUpload();
    history_ = history::UploadHistory::Open(folder_.path() / "上传记录.db");
    picture_ = folder_.path() / "main.jpg";
    ASSERT_TRUE(platform::WriteWholeFile(picture_, testing::MakePicture({.width = 800, .height = 800})));
  }

  // A product whose pictures are files on this machine.
  fixtures::Product Local() {
    fixtures::Product p;
    p.id = std::to_string(5100 + counter_++);
    p.main = {picture_.string(), picture_.string()};
    p.colours = {picture_.string()};
    p.details = {picture_.string(), picture_.string(), picture_.string()};
    return p;
  }

  std::string Write(const fixtures::Product& p) {
    const fs::path file = folder_.path() / (p.id + "-" + std::to_string(counter_++) + ".json");
    EXPECT_TRUE(WriteCollectedFile(file, fixtures::Json(p)));
    return file.string();
  }

  std::vector<ProductCheck> Check(const std::vector<std::string>& lines, const UploadSettings& settings,
                                  std::shared_ptr<PictureCache> cache = nullptr) {
    auto checker = std::make_shared<const ListingChecker>(CheckSetup{.settings = settings,
                                                                      .config_root = folder_.path() / "config",
                                                                      .data_folder = folder_.path() / "data",
                                                                      .history = history_});
    return RunListingCheck({.lines = lines, .checker = checker, .cache = std::move(cache)});
  }

  // A record of the product in the store's history, ended in `state`.
  void Record(const fixtures::Product& p, history::RecordState state) {
    const std::int64_t run = history_->BeginRun("本店", "");
    history_->AddProduct(run, 1, {.data_file = "x", .title = p.title, .product_key = p.source_name + p.id});
    history_->MarkSubmitting(run, 1, p.title, p.sale_price);
    history_->FinishProduct(run, 1, {.state = state, .result_text = "x"});
    history_->EndRun(run);
    history_->Flush();
  }

  fixtures::TempFolder folder_;
  std::shared_ptr<history::UploadHistory> history_;
  fs::path picture_;
  int counter_ = 0;
};

// Each verdict from the data file, the rules and the history, with the reason
// the run itself gives; and what a product that goes out will carry.
TEST_F(ListingCheckTest, VerdictsOfDataFilesAndRules) {
  const fs::path config = folder_.path() / "config";
  fs::create_directories(config);
  ASSERT_TRUE(platform::WriteWholeFile(config / "拼多多上传过滤品牌词.txt", platform::Utf8ToGbk("大牌\r\n小雅服饰\r\n")));
  const fs::path not_a_picture = folder_.path() / "notes.jpg";
  ASSERT_TRUE(platform::WriteWholeFile(not_a_picture, "这不是图片"));

  struct Case {
    const char* name;
    std::function<void(fixtures::Product&, UploadSettings&)> change;
    CheckVerdict verdict;
    std::string reason;  // the reason's start
  };
  const Case cases[] = {
      {"sent", [](fixtures::Product&, UploadSettings&) {}, CheckVerdict::Send, ""},
      {"brand filter", [](fixtures::Product&, UploadSettings& s) { s.rules.filter_brands = true; },
       CheckVerdict::Filtered, "过滤品牌:小雅"},
      {"upload memory", [&](fixtures::Product& p, UploadSettings& s) {
         s.rules.filter_duplicates = true;
         fs::create_directories(folder_.path() / "data");
         ASSERT_TRUE(platform::WriteWholeFile(folder_.path() / "data" / "已上传商品记录.txt", p.source_name + p.id + "\r\n"));
       }, CheckVerdict::Filtered, "过滤重复上传商品"},
      {"uploaded before", [&](fixtures::Product& p, UploadSettings&) { Record(p, history::RecordState::Succeeded); },
       CheckVerdict::AlreadyUploaded, AlreadyUploadedText(QDateTime::currentMSecsSinceEpoch())},
      {"outcome unknown", [&](fixtures::Product& p, UploadSettings&) { Record(p, history::RecordState::Unconfirmed); },
       CheckVerdict::AwaitingStore, std::string(kStatusAwaitingStore)},
      {"empty title", [](fixtures::Product& p, UploadSettings&) { p.title.clear(); }, CheckVerdict::CannotSend,
       "标题为空(商品获取错误或已下架)"},
      {"no main picture", [](fixtures::Product& p, UploadSettings&) { p.main.clear(); }, CheckVerdict::CannotSend,
       "没有主图"},
      {"no SKU", [](fixtures::Product& p, UploadSettings&) { p.skus.clear(); }, CheckVerdict::CannotSend,
       "没有规格(SKU)"},
      {"price below zero", [](fixtures::Product&, UploadSettings& s) {
         s.rules.price_kind = PriceKind::Subtract;
         s.rules.amount = 60;
       }, CheckVerdict::CannotSend, "价格规则算出的价格不是正数: -0.10"},
      {"a main picture that is none", [&](fixtures::Product& p, UploadSettings&) { p.main[1] = not_a_picture.string(); },
       CheckVerdict::CannotSend, "主图无法获取或不是图片: " + not_a_picture.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Product product = Local();
    UploadSettings settings;
    settings.rules.title_prefix = "新款";
    c.change(product, settings);
    const std::vector<ProductCheck> rows = Check({Write(product)}, settings);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, c.verdict) << rows[0].reason;
    EXPECT_EQ(rows[0].reason.rfind(c.reason, 0), 0u) << rows[0].reason;
    EXPECT_TRUE(rows[0].settled);
    if (c.verdict != CheckVerdict::Send) continue;
    // As it will be sent: the rules applied, the detail limit of 2 kept.
    EXPECT_EQ(rows[0].title, "新款" + product.title);
    EXPECT_EQ(rows[0].group_price.Text(), "59.90~62.50");
    EXPECT_EQ(rows[0].single_price.Text(), "59.90");
    EXPECT_EQ(rows[0].stock, "300");
    EXPECT_EQ(rows[0].skus, 2);
    EXPECT_EQ(rows[0].main_pictures, 2);
    EXPECT_EQ(rows[0].detail_pictures, 2);
    EXPECT_EQ(rows[0].colour_pictures, 1);
    EXPECT_EQ(rows[0].main_picture, picture_.string());
  }

  // A file that is not there, and a line naming the same product as the line before.
  const std::string twice = Write(Local());
  const std::vector<ProductCheck> rows = Check({(folder_.path() / "gone.json").string(), twice, twice}, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].verdict, CheckVerdict::CannotSend);
  EXPECT_EQ(rows[0].reason, "数据文件无法读取: 文件不存在");
  EXPECT_EQ(rows[1].verdict, CheckVerdict::Send);
  EXPECT_EQ(rows[2].verdict, CheckVerdict::Filtered);
  EXPECT_EQ(rows[2].reason, "与第 2 行是同一商品,只上传一次");
}

// A title edited in the check is the pending line's custom title: checked
// again, the line gives that title with the rules' prefix, cut where the
// marketplace cuts it.
TEST_F(ListingCheckTest, EditedTitleGoesThroughThePendingLine) {
  const fixtures::Product product = Local();
  const std::string path = Write(product);
  UploadSettings settings;
  settings.rules.title_prefix = "新款";
  settings.rules.custom_titles = true;
  const std::string line = PendingLineWithTitle(path, "秋季针织开衫\r\n女");
  EXPECT_EQ(line, path + "$$秋季针织开衫  女");
  const PendingLine split = SplitPendingLine(line, true);
  EXPECT_EQ(split.path, path);
  EXPECT_EQ(split.custom_title, "秋季针织开衫  女");
  EXPECT_EQ(PendingLineWithTitle(path, ""), path);

  std::vector<ProductCheck> rows = Check({line}, settings);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "新款秋季针织开衫  女");
  EXPECT_EQ(rows[0].base_title, "秋季针织开衫  女");
  // 40 characters of 2 GBK bytes: the marketplace takes 28 of them after the prefix.
  std::string long_title;
  for (int i = 0; i < 40; ++i) long_title += "长";
  rows = Check({PendingLineWithTitle(path, long_title)}, settings);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(platform::GbkLength(rows[0].title), 60u);
}

// The check asks the store nothing and fetches each main picture once; the
// run after it fetches none of them again and sends the titles and prices
// the check showed.
TEST_F(ListingCheckTest, TheRunTakesTheCheckedPicturesAndSendsWhatTheCheckShowed) {
  auto& sandbox = testing::Sandbox::Shared();
  const std::vector<fs::path> files = testing::WriteDemoData(
      folder_.path() / "demo",
      {.products = 3, .main_pictures = 2, .colour_pictures = 1, .detail_pictures = 1, .place_picture = testing::PlaceOnSandbox});
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::string> lines;
  std::string pending;
  for (const fs::path& f : files) {
    lines.push_back(f.string());
    pending += f.string() + "\r\n";
  }
  UploadSettings settings;
  settings.rules.title_prefix = "新款";
  settings.rules.amount = 1.05;
  auto cache = std::make_shared<PictureCache>();
  sandbox.ClearLog();
  const std::vector<ProductCheck> rows = Check(lines, settings, cache);
  ASSERT_EQ(rows.size(), 3u);
  std::map<std::string, int> fetched;
  for (const testing::LoggedRequest& r : sandbox.Requests()) {
    EXPECT_EQ(r.method, "GET") << r.path;
    EXPECT_EQ(r.path.rfind("/pictures/", 0), 0u) << "the check asked the store: " << r.path;
    ++fetched[r.path];
  }
  // Two main pictures a product (the item picture is the first of them), each once.
  EXPECT_EQ(fetched.size(), 6u);
  for (const auto& [path, n] : fetched) EXPECT_EQ(n, 1) << path;
  for (const ProductCheck& row : rows) EXPECT_EQ(row.verdict, CheckVerdict::Send) << row.reason;

  sandbox.ClearLog();
  UploadRunOptions run{.pending_text = pending,
                       .store_cookie = "PASS_ID=sbx-check; api_uid=1",
                       .settings = [&] { return settings; },
                       .config_root = folder_.path() / "config",
                       .data_folder = folder_.path() / "data"};
  run.picture_cache = cache;
  UploadRun(run);
  for (const testing::LoggedRequest& r : sandbox.Requests())
    if (fetched.contains(r.path)) ADD_FAILURE() << "fetched again: " << r.path;
  const std::vector<std::string> listings = testing::SubmittedListings();
  ASSERT_EQ(listings.size(), 3u);
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const nlohmann::json item = nlohmann::json::parse(listings[i])["itemList"].begin().value();
    EXPECT_EQ(item["title"].get<std::string>(), rows[i].title);
    EXPECT_EQ(item["salePrice"].get<std::string>(), rows[i].single_price.low);
    EXPECT_EQ(item["skuMap"].begin().value()["price"].get<std::string>(), rows[i].group_price.low);
  }
}

}  // namespace
}  // namespace qorvalin::pinduoduo
