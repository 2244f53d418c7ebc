/*
 * Tests the reconciliation that settles submissions whose answer never came back, by checking
 * whether the store went on to list the product. MatchSubmissions is tested as a pure function. It
 * takes the records, the store's goods, the goods ids already recorded as uploaded, whether the
 * goods list was read to its end, and the current time. ReconcileTest then drives the whole path
 * through the sandbox: a record is marked submitting, the upload connection closes with no answer,
 * and the record is finished as Unconfirmed. ReconcileUnknown then reads the store's list and
 * rewrites the history and the upload memory.
 */
#include "pinduoduo/upload/reconcile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/shop_fields.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_pinduoduo_upload.h"

namespace qorvalin::pinduoduo {
namespace {

using history::RecordState;
using history::UploadRecord;
using std::chrono::milliseconds;

// Whole seconds, so Listed's division by 1000 loses nothing and created times compare exactly with
// submission times.
constexpr std::int64_t kT = 1'740'830'400'000;  // a submission time, Unix ms
constexpr std::int64_t kMinute = 60'000;

// A record in the Submitting state with a data file derived from its id, e.g. id 1 gives
// "/d/1.json".
UploadRecord Submitted(std::int64_t id, std::string title, std::int64_t at_ms) {
  return {.id = id, .submitted_ms = at_ms, .data_file = "/d/" + std::to_string(id) + ".json",
          .title = std::move(title), .state = RecordState::Submitting};
}

// The store reports creation only in whole seconds, so the millisecond time is cut down; the
// address carries the goods id.
StoreGoods Listed(std::string id, std::string title, std::int64_t created_ms) {
  return {.id = id, .address = "https://m/goods.html?goods_id=" + id, .title = std::move(title),
          .created_seconds = created_ms / 1000};
}

TEST(MatchSubmissionsTest, FoundByTitleAfterTheSubmissionNotListedOnlyWhenTheStoreHadTime) {
  // The record keeps all 70 bytes, and the store lists only the first 60; the match must still
  // find it.
  const std::string long_title(70, 'x');  // the marketplace keeps 60 bytes of it
  struct Case {
    const char* name;
    std::vector<UploadRecord> records;
    std::vector<StoreGoods> goods;
    // Goods ids that the upload memory already holds as uploaded by some run.
    std::set<std::string> known;
    // False when the goods list was not read to its end; then no record may be judged NotListed.
    bool complete;
    std::int64_t now;
    std::vector<std::pair<ReconcileVerdict, std::string>> expected;  // verdict, goods id per record
  };
  const auto found = ReconcileVerdict::Found;
  const auto missing = ReconcileVerdict::NotListed;
  const auto open = ReconcileVerdict::Undecided;
  // The earliest time a missing product counts as not listed: the case at later - 1 stays
  // Undecided.
  const std::int64_t later = kT + kListingGrace.count();
  // From the cases: goods created a minute before the submission still match (clocks may differ),
  // ten minutes before do not. With two same-title submissions 30 minutes apart and one product
  // created 2 s after the second, the product goes to the second and the first is NotListed.
  const Case cases[] = {
      {"listed after the submission", {Submitted(1, "碎花裙", kT)}, {Listed("9", "碎花裙", kT + 5000)}, {}, true, kT,
       {{found, "9"}}},
      {"blanks around the listed title", {Submitted(1, "碎花裙", kT)}, {Listed("9", " 碎花裙\u3000", kT)}, {}, true, kT,
       {{found, "9"}}},
      {"title cut by the marketplace", {Submitted(1, long_title, kT)}, {Listed("9", long_title.substr(0, 60), kT)}, {},
       true, kT, {{found, "9"}}},
      {"listed long before: an older product", {Submitted(1, "碎花裙", kT)}, {Listed("9", "碎花裙", kT - 10 * kMinute)},
       {}, true, later, {{missing, ""}}},
      {"a clock a minute behind the store's", {Submitted(1, "碎花裙", kT)}, {Listed("9", "碎花裙", kT - kMinute)}, {},
       true, kT, {{found, "9"}}},
      // Another upload of the product went through after this one: the
      // product is in the store, and offering it again would list it twice.
      {"goods since then recorded as uploaded", {Submitted(1, "碎花裙", kT)}, {Listed("9", "碎花裙", kT)}, {"9"}, true,
       later, {{ReconcileVerdict::ListedElsewhere, "9"}}},
      {"goods recorded as uploaded before the submission", {Submitted(1, "碎花裙", kT)},
       {Listed("9", "碎花裙", kT - 10 * kMinute)}, {"9"}, true, later, {{missing, ""}}},
      {"not listed yet, too early to say", {Submitted(1, "碎花裙", kT)}, {}, {}, true, later - 1, {{open, ""}}},
      {"not listed, but the list was not read to the end", {Submitted(1, "碎花裙", kT)}, {}, {}, false, later,
       {{open, ""}}},
      {"two submissions of one title, one product created",
       {Submitted(1, "同名", kT), Submitted(2, "同名", kT + 30 * kMinute)},
       {Listed("9", "同名", kT + 30 * kMinute + 2000)}, {}, true, kT + 30 * kMinute + kListingGrace.count(),
       {{missing, ""}, {found, "9"}}},
      {"two submissions of one title, both created",
       {Submitted(1, "同名", kT), Submitted(2, "同名", kT + 30 * kMinute)},
       {Listed("8", "同名", kT + 1000), Listed("9", "同名", kT + 30 * kMinute + 2000)}, {}, true, later,
       {{found, "8"}, {found, "9"}}},
      {"a record without a title matches nothing", {Submitted(1, "", kT)}, {Listed("9", "", kT)}, {}, true, later,
       {{missing, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One outcome per record, in the records' order, which the loop checks through the ids.
    const std::vector<ReconcileOutcome> outcomes = MatchSubmissions(c.records, c.goods, c.known, c.complete, c.now);
    ASSERT_EQ(outcomes.size(), c.expected.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      EXPECT_EQ(outcomes[i].record.id, c.records[i].id);
      EXPECT_EQ(outcomes[i].verdict, c.expected[i].first) << i;
      EXPECT_EQ(outcomes[i].goods_id, c.expected[i].second) << i;
    }
  }
}

// Products submitted to the sandbox, whose answers never come back; the
// sandbox's store lists what its upload service created.
class ReconcileTest : public ::testing::Test {
 protected:
  // Both sandbox services are reset so goods and listings from earlier tests do not count. The
  // history lives in this test's own temporary folder.
  void SetUp() override {
    testing::Sandbox::Shared();
    testing::ResetPinduoduoUpload();
    testing::ResetPinduoduoStore();
    history_ = history::UploadHistory::Open(Folder() / "上传记录.db");
  }
  // Answers scripted in this test must not reach the next one.
  void TearDown() override { testing::ResetPinduoduoUpload(); }

  // QTemporaryDir removes the folder with the fixture, so each test starts with an empty history
  // and an empty upload memory.
  std::filesystem::path Folder() const { return dir_.path().toStdString(); }

  // One product, as the run sends it: marked submitting, then sent; the answer
  // is awaited on a thread of its own while the test lets the sandbox go on.
  std::string Product(const std::string& name, const std::string& title) {
    fixtures::Product p;
    p.id = name;
    p.title = title;
    // No pictures, so the submission has no picture steps before the listing goes out.
    p.main.clear();
    p.colours.clear();
    p.details.clear();
    // The data file's path is also the line the run lists it under.
    const std::string line = (Folder() / (name + ".json")).string();
    EXPECT_TRUE(WriteCollectedFile(line, fixtures::Json(p)));
    return line;
  }

  // Follows a run's order: the record is added and marked Submitting before anything is sent, and
  // only after the lost answer is it finished as Unconfirmed, the state reconciliation reads.
  void SubmitUnanswered(std::int64_t run, int row, const std::string& line, const std::string& title) {
    history_->AddProduct(run, row, {.data_file = line, .title = title});
    ASSERT_EQ(history_->MarkSubmitting(run, row, title, "59.9"), history::SubmitMark::Written);
    // Counted first, so the wait below watches for this submission only.
    const std::size_t before = testing::SubmittedListings().size();
    // The placeholder shows whether the thread wrote a result at all; a lost answer leaves the
    // text empty.
    SubmitResult answer{.answer = "<none>"};
    // Captures by reference; the join below keeps the locals alive for the thread.
    std::thread send([&] {
      std::string cookie = "PASS_ID=store";
      answer = SubmitListing(cookie, ReadCollectedFile(line), ShopFields(0, R"({"username":"小店主","mall_id":445566,"x":1})"));
    });
    while (testing::SubmittedListings().size() == before) std::this_thread::sleep_for(milliseconds(5));
    testing::ReleaseUploadHang();  // the connection closes without an answer
    send.join();
    EXPECT_EQ(answer.kind, SubmitAnswer::Lost);
    EXPECT_EQ(answer.answer, "");
    history_->FinishProduct(run, row, {.state = RecordState::Unconfirmed, .result_text = "结果未确认"});
  }

  QTemporaryDir dir_;
  std::shared_ptr<history::UploadHistory> history_;
};

TEST_F(ReconcileTest, WhatTheStoreCreatedBecomesASuccessTheRestIsOfferedAgainOnceItHadTime) {
  // The first submission is created by the store but gets no answer; the second hangs, so the
  // store ends with one product, as checked below.
  testing::ScriptUploadAnswers({std::string(testing::kUploadAcceptedNoAnswer), std::string(testing::kUploadHang)});
  const std::string created = Product("1001", "已创建的连衣裙");
  const std::string lost = Product("1002", "没创建的衬衫");
  // The pending list as the window keeps it, one line per product, ended by CR LF.
  const std::int64_t run = history_->BeginRun("店铺1", created + "\r\n" + lost + "\r\n");
  SubmitUnanswered(run, 1, created, "已创建的连衣裙");
  SubmitUnanswered(run, 2, lost, "没创建的衬衫");
  history_->EndRun(run);
  history_->Flush();
  ASSERT_EQ(testing::StoreGoodsNow().size(), 1u);

  // The real clock, since MarkSubmitting stamped the records with real submission times.
  const auto now = [] {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // A page_pause of zero so reading the store's pages does not wait.
  ReconcileOptions options{.cookie = std::string(testing::kStoreCookie),
                           .store = "店铺1",
                           .data_folder = Folder(),
                           .page_pause = milliseconds(0),
                           .clock_ms = now};

  // Right away: the created one is found, the other may still be on its way.
  ReconcileReport first = ReconcileUnknown(*history_, options);
  ASSERT_TRUE(first.store_read);
  ASSERT_EQ(first.outcomes.size(), 2u);
  EXPECT_EQ(first.outcomes[0].verdict, ReconcileVerdict::Found);
  EXPECT_EQ(first.outcomes[0].goods_id, "900000001");
  EXPECT_EQ(first.outcomes[1].verdict, ReconcileVerdict::Undecided);
  EXPECT_TRUE(first.OfferedLines().empty());
  // Page lists row 2 first here, so rows[1] is the created product.
  std::vector<history::UploadRecord> rows = history_->Page({.run_id = run}, 0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].state, RecordState::Succeeded);
  EXPECT_EQ(rows[1].result_text, "上传成功");
  EXPECT_EQ(rows[1].goods_id, "900000001");
  EXPECT_NE(rows[1].goods_address.find("goods_id=900000001"), std::string::npos);
  EXPECT_EQ(rows[0].state, RecordState::Unconfirmed);
  // Remembered, so the duplicate filter skips it from now on.
  EXPECT_TRUE(UploadMemory::Load(Folder()).Contains(UploadKey(ReadCollectedProduct(ReadCollectedFile(created)))));
  EXPECT_FALSE(UploadMemory::Load(Folder()).Contains(UploadKey(ReadCollectedProduct(ReadCollectedFile(lost)))));

  // Once the store had time to list it: offered again, never sent by itself.
  const std::size_t sent = testing::SubmittedListings().size();
  // Exactly kListingGrace later, the earliest moment NotListed is allowed.
  options.clock_ms = [&] { return now() + kListingGrace.count(); };
  ReconcileReport second = ReconcileUnknown(*history_, options);
  // The record found earlier is settled and no longer examined.
  ASSERT_EQ(second.outcomes.size(), 1u);
  EXPECT_EQ(second.outcomes[0].verdict, ReconcileVerdict::NotListed);
  EXPECT_EQ(second.OfferedLines(), std::vector<std::string>{lost});
  EXPECT_EQ(testing::SubmittedListings().size(), sent);
  rows = history_->Page({.run_id = run}, 0, 10);
  // A final outcome (失败), so "重试失败商品" reaches it; no record stays 待上传.
  EXPECT_EQ(rows[0].state, RecordState::Failed);
  EXPECT_EQ(rows[0].result_text, kReconcileNotListed);
  EXPECT_TRUE(history_->UnsettledRecords("店铺1").empty());
}

TEST_F(ReconcileTest, NoGoodsListDecidesNothing) {
  const std::string line = Product("1003", "标题");
  const std::int64_t run = history_->BeginRun("店铺1", line);
  // Left in Submitting, with no FinishProduct, as a killed run would leave it.
  history_->AddProduct(run, 1, {.data_file = line, .title = "标题"});
  ASSERT_EQ(history_->MarkSubmitting(run, 1, "标题", "1"), history::SubmitMark::Written);
  history_->EndRun(run);
  // A lost session answers no goods list at all.
  ReconcileReport report = ReconcileUnknown(
      *history_, {.cookie = "", .page_pause = milliseconds(0), .clock_ms = [] { return kT * 2; }});
  EXPECT_FALSE(report.store_read);
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_EQ(report.outcomes[0].verdict, ReconcileVerdict::Undecided);
  EXPECT_EQ(history_->UnsettledRecords("").size(), 1u);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
