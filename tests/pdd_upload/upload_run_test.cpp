/*
 * Drives UploadRun from start to end against the shared testing Sandbox, whose request log and
 * injected faults the tests read and set. Each fixture test writes collected product files into a
 * temp folder, joins their paths with CRLF into the pending text and calls UploadRun with a
 * Recorder as observer and a settings callback. It then checks what the Recorder saw (rows, cells,
 * status steps, outcomes and event order), along with listings and pictures kept by the testing
 * upload helpers and requests logged by the sandbox. SetUp resets the shared state before each
 * test. Free tests check the helpers GoodsIdOf, ScheduledStart, CountdownText, InterpretAnswer and
 * ElapsedText directly.
 */
#include "pinduoduo/upload/upload_run.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "pdd_upload/product_fixtures.h"
#include "json/json_doc.h"
#include "json/json_reader.h"
#include "json/json_doc.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/picture_upload.h"
#include "platform/picture.h"
#include "pinduoduo/upload/picture_upload.h"
#include "platform/file_io.h"
#include "pinduoduo/upload/data_file_cipher.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/file_io.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/sandbox_sessions.h"
#include "support/test_pictures.h"

namespace qorvalin::pinduoduo {
namespace {

using std::chrono::milliseconds;
using testing::Sandbox;

// What the run reported, in order; safe to read while the run goes on.
class Recorder final : public UploadRunObserver {
 public:
  // Callbacks that only log go through Add, so events_ keeps one order across every kind of
  // report.
  void ClearRows() override { Add("clear"); }
  void AddRow(int row, std::string_view line) override {
    std::lock_guard lock(mutex_);
    rows_[row] = {};
    lines_[row] = std::string(line);
    events_.push_back("row " + std::to_string(row));
  }
  // Every status text is also appended to statuses_, so a row's whole step sequence survives later
  // overwrites. operator[] creates the row if AddRow never named it.
  void SetCell(int row, ProgressColumn column, std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      rows_[row][column] = std::string(text);
      if (column == ProgressColumn::Status) statuses_[row].push_back(std::string(text));
      changed_.notify_all();
    }
    // on_status runs after the lock is released, so it may call request_stop or read this Recorder
    // without deadlocking on mutex_.
    if (column == ProgressColumn::Status && on_status) on_status(text);
  }
  void SetCountdown(std::string_view text) override { Add("countdown " + std::string(text)); }
  void Uploaded(std::string_view line) override { Add("uploaded " + std::string(line)); }
  // Outcomes are kept in arrival order. The "ended N" event lets tests place each record against
  // "row N" and "finished".
  void ProductEnded(const ProductOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(outcome);
    events_.push_back("ended " + std::to_string(outcome.row));
  }
  // Tests expect exactly one call per UploadRun. finished_ is atomic, so finished() reads it
  // without the lock.
  void Finished() override {
    Add("finished");
    ++finished_;
  }
  // Returns a copy taken under the lock, so the caller's vector is not touched by later reports.
  std::vector<ProductOutcome> Outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }

  // Hears every "进度" text on the run's thread, as it is reported.
  std::function<void(std::string_view)> on_status;

  int finished() const { return finished_; }
  std::size_t RowCount() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
  }
  // "<no row>" means AddRow never named this row.
  std::string Line(int row) const {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(row);
    return it == lines_.end() ? "<no row>" : it->second;
  }
  // The cell's text; "<none>" when the run never wrote it.
  std::string Cell(int row, ProgressColumn column) const {
    std::lock_guard lock(mutex_);
    auto r = rows_.find(row);
    if (r == rows_.end()) return "<no row>";
    auto c = r->second.find(column);
    return c == r->second.end() ? "<none>" : c->second;
  }
  std::string Status(int row) const { return Cell(row, ProgressColumn::Status); }
  std::string Elapsed(int row) const { return Cell(row, ProgressColumn::Elapsed); }
  // A row that never got a status yields an empty vector.
  std::vector<std::string> Statuses(int row) const {
    std::lock_guard lock(mutex_);
    auto it = statuses_.find(row);
    return it == statuses_.end() ? std::vector<std::string>{} : it->second;
  }
  // rfind(prefix, 0) only matches at position 0, so this is a starts-with test, and the default
  // empty prefix keeps every event. For example, Events("countdown") keeps "countdown 任务倒计时
  // 00:00:03" and drops "row 1".
  std::vector<std::string> Events(std::string_view prefix = "") const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // Checks the predicate at once and again on each SetCell notify, and returns false if limit
  // passes first. It compares only the current Status cell, so a status that was overwritten
  // before the waiter woke is not seen.
  bool WaitForStatus(int row, std::string_view text, milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      auto r = rows_.find(row);
      if (r == rows_.end()) return false;
      auto c = r->second.find(ProgressColumn::Status);
      return c != r->second.end() && c->second == text;
    });
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  // mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::map<ProgressColumn, std::string>> rows_;
  std::map<int, std::string> lines_;
  std::map<int, std::vector<std::string>> statuses_;
  std::vector<std::string> events_;
  std::vector<ProductOutcome> outcomes_;
  // Counts Finished calls; read without the lock through finished().
  std::atomic<int> finished_{0};
};

// Passed as store_cookie. ThreeLinesWithTheSecondFileMissing checks that the first request the
// sandbox logs carries exactly this text as its Cookie header.
const std::string kStoreCookie = "_nano_fp=x; PASS_ID=sbx-5f2c9a; api_uid=1";

class UploadRunTest : public ::testing::Test {
 protected:
  // Sandbox::Shared is one instance for all tests, so its log and the upload helpers' state are
  // reset before each test. config_root and data_folder sit inside this test's temp folder, so the
  // duplicate memory file starts empty. The settings callback returns a copy of settings_ under
  // settings_mutex_, so a test can change settings_ between runs and each read sees the current
  // values.
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    sandbox_->ClearLog();
    testing::ResetPinduoduoUpload();
    options_.store_cookie = kStoreCookie;
    options_.observer = &recorder_;
    options_.config_root = folder_.path() / "config";
    options_.data_folder = folder_.path() / "data";
    options_.settings = [this] {
      std::lock_guard lock(settings_mutex_);
      return settings_;
    };
  }
  // Undoes per-test sandbox effects, so the shared instance enters the next test with no held
  // upload and no faults.
  void TearDown() override {
    testing::ReleaseUploadHang();
    sandbox_->ClearFaults();
  }

  // A data file for a product without pictures (a quick submission); the line naming it.
  std::string Product(const std::string& name, fixtures::Product p = {}) {
    p.main.clear();
    p.colours.clear();
    p.details.clear();
    p.id = std::to_string(7000 + counter_++);
    const auto file = folder_.path() / (name + ".json");
    EXPECT_TRUE(WriteCollectedFile(file, fixtures::Json(p)));
    return file.string();
  }

  // Every line gets "\r\n", the last included: {"a","b"} gives "a\r\nb\r\n". Since a final line
  // end only closes the last line, this adds no empty row.
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
  }

  // Results are read right after this returns; the Recorder already holds the run's whole report
  // by then.
  void Run(const std::vector<std::string>& lines) {
    options_.pending_text = Lines(lines);
    UploadRun(options_);
  }

  // Counts listings the upload helpers recorded since the last ResetPinduoduoUpload.
  int Submissions() const { return static_cast<int>(testing::SubmittedListings().size()); }
  // Exact path match over the sandbox log since the last ClearLog.
  int RequestsTo(std::string_view path) const {
    int n = 0;
    for (const auto& r : sandbox_->Requests()) n += r.path == path;
    return n;
  }

  Sandbox* sandbox_ = nullptr;
  fixtures::TempFolder folder_;
  Recorder recorder_;
  UploadRunOptions options_;
  std::mutex settings_mutex_;
  UploadSettings settings_;
  // Feeds Product ids and, in one test, per-case data folder names.
  int counter_ = 0;
};

TEST_F(UploadRunTest, ThreeLinesWithTheSecondFileMissing) {
  // The first product carries real pictures hosted by the sandbox, so the whole
  // way is taken once: pictures moved, category found, shop members sent.
  const auto demo = testing::WriteDemoData(folder_.path() / "demo",
                                           {.products = 1, .main_pictures = 2, .colour_pictures = 1,
                                            .detail_pictures = 1});
  ASSERT_EQ(demo.size(), 1u);
  // Never written, so row 2 must fail as a missing file.
  const std::string missing = (folder_.path() / "gone.json").string();
  const std::string third = Product("third");
  Run({demo[0].string(), missing, third});

  // The rows are cleared once, at the start of the run.
  EXPECT_EQ(recorder_.Events("clear").size(), 1u);
  ASSERT_EQ(recorder_.RowCount(), 3u);
  EXPECT_EQ(recorder_.Line(1), demo[0].string());
  EXPECT_EQ(recorder_.Line(2), missing);
  EXPECT_EQ(recorder_.Status(1), "上传成功");
  EXPECT_EQ(recorder_.Status(2), "数据文件无法读取: 文件不存在");
  EXPECT_EQ(recorder_.Status(3), "上传成功");
  // An unreadable file gets no timing; rows 1 and 3 do.
  EXPECT_EQ(recorder_.Elapsed(2), "<none>");
  for (int row : {1, 3}) {
    const std::string elapsed = recorder_.Elapsed(row);
    // "秒" is three bytes in UTF-8, so a size above 3 ensures a number comes before it.
    ASSERT_GT(elapsed.size(), 3u) << row;
    EXPECT_EQ(elapsed.substr(elapsed.size() - 3), "秒") << elapsed;
  }
  EXPECT_EQ(recorder_.Cell(1, ProgressColumn::Title), "2024夏季新款碎花连衣裙 女 法式收腰显瘦");
  EXPECT_EQ(recorder_.Cell(1, ProgressColumn::Price), "59.90");
  EXPECT_EQ(recorder_.Cell(2, ProgressColumn::Title), "");
  EXPECT_EQ(recorder_.Cell(1, ProgressColumn::Category), "<none>");
  // "上传后地址": the buyer page of the goods the answer named.
  EXPECT_EQ(recorder_.Cell(1, ProgressColumn::Result).rfind("https://", 0), 0u);
  EXPECT_NE(recorder_.Cell(1, ProgressColumn::Result).find("goods.html?goods_id="), std::string::npos);
  // Every step of row 1 in order.
  EXPECT_EQ(recorder_.Statuses(1),
            (std::vector<std::string>{"获取商品信息...", "过滤过滤排查...", "上传颜色图...", "上传主图...",
                                      "上传详情图...", "提交上传...", "上传成功"}));
  EXPECT_EQ(recorder_.finished(), 1);
  EXPECT_EQ(recorder_.Events().back(), "finished");

  // Colour, two main, one detail and the item picture.
  EXPECT_EQ(testing::StoredPictures().size(), 5u);
  const auto listings = testing::SubmittedListings();
  // Rows 1 and 3 were submitted; row 2 never reached submission.
  ASSERT_EQ(listings.size(), 2u);
  // The shop fields come from the account answer and sit before "itemId" in the first listing.
  EXPECT_NE(listings[0].find(R"("Shelf_mode":"1","owner_name":"沙盒小店","owner_id":700001,"catid":8110,"itemId")"),
            std::string::npos);
  // The account was asked once, with the store cookie.
  ASSERT_EQ(RequestsTo("/janus/api/userinfo"), 1);
  EXPECT_TRUE(sandbox_->Requests().front().Header("Cookie") == kStoreCookie);
}

TEST_F(UploadRunTest, StoppingAnswersEndTheRunBeforeTheNextLine) {
  struct Case {
    std::string_view answer;
    std::string_view status;
  };
  // Each case scripts only the first product's answer. A stopping answer leaves the second line
  // without a row, and the stopping row gets no elapsed time, unlike the rows in
  // OtherAnswersShowInTheRowAndTheRunGoesOn.
  const Case cases[] = {
      {testing::kUploadNoAccessToken, "请先授权应用后,在进行上传"},
      {testing::kUploadUnauthorised, "未授权应用"},
      {testing::kUploadExpired, "拼多多上传应用已到期,请购买后重新授权"},
  };
  const std::vector<std::string> lines = {Product("a"), Product("b")};
  for (const auto& c : cases) {
    testing::ResetPinduoduoUpload();
    testing::ScriptUploadAnswers({std::string(c.answer)});
    // A fresh Recorder per case, because events and rows would otherwise pile up across runs.
    // options_.observer is pointed at it again before each Run.
    Recorder recorder;
    options_.observer = &recorder;
    Run(lines);
    EXPECT_EQ(recorder.RowCount(), 1u) << c.status;
    EXPECT_EQ(recorder.Status(1), c.status);
    EXPECT_EQ(recorder.Elapsed(1), "<none>") << c.status;
    EXPECT_EQ(Submissions(), 1) << c.status;
    EXPECT_EQ(recorder.finished(), 1) << c.status;
  }
}

TEST_F(UploadRunTest, OtherAnswersShowInTheRowAndTheRunGoesOn) {
  // Four scripted answers cover rows 1 to 4. Row 5 gets the sandbox's unscripted answer, which the
  // test expects to succeed. Row 4's "access_token已过期" sits under "message", not "detail", so it
  // neither stops the run nor is reworded; the whole answer is shown.
  testing::ScriptUploadAnswers({std::string(testing::kUploadCreatedWithWarning),
                                std::string(testing::kUploadGatewayPage), R"({"error_msg":"类目不存在"})",
                                R"({"message":"access_token已过期"})"});
  Run({Product("a"), Product("b"), Product("c"), Product("d"), Product("e")});
  ASSERT_EQ(recorder_.RowCount(), 5u);
  EXPECT_EQ(recorder_.Status(1), "上传成功");
  EXPECT_EQ(recorder_.Status(2), testing::kUploadGatewayPage);
  EXPECT_EQ(recorder_.Status(3), "类目不存在");
  EXPECT_EQ(recorder_.Status(4), R"({"message":"access_token已过期"})");
  EXPECT_EQ(recorder_.Status(5), "上传成功");
  for (int row = 1; row <= 5; ++row) EXPECT_NE(recorder_.Elapsed(row), "<none>") << row;
  EXPECT_EQ(recorder_.finished(), 1);
}

// A stop that lands while "提交上传..." waits for its answer: the answer is
// awaited, shown and remembered as any other, and the run ends before the
// next product. An answer that never comes is neither success nor failure.
TEST_F(UploadRunTest, StopDuringSubmissionAwaitsTheAnswerThatIsOnItsWay) {
  struct Case {
    const char* name;
    testing::FaultKind fault;
    std::string_view status;
    bool remembered;
  };
  const Case cases[] = {
      {"delayed answer", testing::FaultKind::Delay, "上传成功", true},
      {"no answer", testing::FaultKind::ResetBeforeAnswer, "结果未确认", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetPinduoduoUpload();
    sandbox_->ClearLog();
    sandbox_->ClearFaults();
    // The fault acts only on the submission path: Delay holds the answer 800 ms, and
    // ResetBeforeAnswer drops the connection before any answer.
    sandbox_->AddFault({.kind = c.fault, .path_pattern = "/upload/addGoodPddNew.php",
                        .delay = std::chrono::milliseconds(800)});
    Recorder recorder;
    options_.observer = &recorder;
    // A fresh data folder per case keeps the first case's duplicate memory out of the second. With
    // counter_ at 0 the first case uses "data-0". After its two Product calls the second uses
    // "data-2".
    options_.data_folder = folder_.path() / ("data-" + std::to_string(counter_));
    settings_.rules.filter_duplicates = true;
    const std::vector<std::string> lines = {Product("a"), Product("b")};
    options_.pending_text = Lines(lines);
    // The stop comes as the row shows "提交上传...": the submission is on its way.
    std::stop_source stop;
    options_.stop = stop.get_token();
    // on_status runs on the run's thread as the step is reported, so the stop is requested before
    // the submission's answer can arrive.
    recorder.on_status = [&stop](std::string_view text) {
      if (text == "提交上传...") stop.request_stop();
    };
    UploadRun(options_);

    EXPECT_EQ(recorder.Status(1), c.status);
    EXPECT_NE(recorder.Elapsed(1), "<none>");
    EXPECT_EQ(recorder.RowCount(), 1u) << "the stop ends the run before the next product";
    EXPECT_EQ(RequestsTo("/upload/addGoodPddNew.php"), 1) << "never sent again";
    EXPECT_EQ(recorder.finished(), 1);
    const auto outcomes = recorder.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, c.remembered ? ProductResult::Uploaded : ProductResult::Unconfirmed);
    EXPECT_EQ(outcomes[0].status, c.status);

    // The next run knows the product only when it was listed.
    Recorder again;
    options_.observer = &again;
    // A default stop_token has no stop state and never reports a stop.
    options_.stop = {};
    sandbox_->ClearFaults();
    UploadRun(options_);
    // The second run filters product a as a duplicate only when the first run recorded it as
    // Uploaded.
    EXPECT_EQ(again.Status(1) == "过滤重复上传商品", c.remembered) << again.Status(1);
  }
}

TEST_F(UploadRunTest, EveryProductLeavesWithItsOutcome) {
  const std::string a = Product("a");
  const std::string missing = (folder_.path() / "gone.json").string();
  // Answers go to submissions in order: a, then b, then c. The missing file and the second a never
  // submit. c's unauthorised answer stops the run, so "never" gets no row and there are five
  // outcomes.
  testing::ScriptUploadAnswers({R"({"goods_id":"900000077","error_msg":""})", R"({"error_msg":"类目不存在"})",
                                std::string(testing::kUploadUnauthorised)});
  settings_.rules.filter_duplicates = true;
  Run({a, missing, a, Product("b"), Product("c"), Product("never")});

  struct Expected {
    ProductResult result;
    std::string status;
    std::string goods_id;
  };
  const Expected expected[] = {
      {ProductResult::Uploaded, "上传成功", "900000077"},
      {ProductResult::Unreadable, "数据文件无法读取: 文件不存在", ""},
      {ProductResult::Filtered, "过滤重复上传商品", ""},
      {ProductResult::Failed, "类目不存在", ""},
      {ProductResult::Failed, "未授权应用", ""},  // a stopping answer: the run ends with it
  };
  const auto outcomes = recorder_.Outcomes();
  ASSERT_EQ(outcomes.size(), std::size(expected));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].row, static_cast<int>(i) + 1);
    EXPECT_EQ(outcomes[i].line, recorder_.Line(outcomes[i].row));
    EXPECT_EQ(outcomes[i].result, expected[i].result) << i;
    EXPECT_EQ(outcomes[i].status, expected[i].status) << i;
    EXPECT_EQ(outcomes[i].status, recorder_.Status(outcomes[i].row)) << "the record says what the row shows";
    EXPECT_EQ(outcomes[i].goods_id, expected[i].goods_id) << i;
    EXPECT_EQ(outcomes[i].title, recorder_.Cell(outcomes[i].row, ProgressColumn::Title)) << i;
    EXPECT_GE(outcomes[i].elapsed.count(), 0);
  }
  // Each record comes before the next row, and all before the end.
  const auto events = recorder_.Events();
  // Index of the event in the log, or events.size() if it is absent.
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at("ended 1"), at("row 2"));
  EXPECT_LT(at("ended 5"), at("finished"));
}

// goods_id is accepted as a string or a number. Anything else, including empty text, gives "".
TEST(GoodsIdOf, StringOrNumberMember) {
  EXPECT_EQ(GoodsIdOf(R"({"goods_id":"900000001","error_msg":""})"), "900000001");
  EXPECT_EQ(GoodsIdOf(R"({"error_msg":"","goods_id": 123456})"), "123456");
  EXPECT_EQ(GoodsIdOf(R"({"goods_id":""})"), "");
  EXPECT_EQ(GoodsIdOf(R"({"error_msg":"类目不存在"})"), "");
  EXPECT_EQ(GoodsIdOf(""), "");
}

TEST_F(UploadRunTest, StoreWithoutIdUploadsNothing) {
  const auto demo = testing::WriteDemoData(folder_.path() / "demo", {.products = 2});
  ASSERT_EQ(demo.size(), 2u);
  // Each cookie makes the run ask the account once, fail the first row with the login status and
  // end, which makes three account requests in all. No signature, stored picture or submission
  // happens, though the demo products carry pictures.
  for (const std::string cookie : {"", "PASS_ID=expired", "PASS_ID=sbx"}) {
    Recorder recorder;
    options_.observer = &recorder;
    options_.store_cookie = cookie;
    Run({demo[0].string(), demo[1].string()});
    EXPECT_EQ(recorder.RowCount(), 1u);
    EXPECT_EQ(recorder.Line(1), demo[0].string());
    EXPECT_EQ(recorder.Status(1), "店铺未登录或授权已失效,请先在店铺登录页登录");
    EXPECT_EQ(recorder.finished(), 1);
  }
  EXPECT_EQ(testing::SignatureRequests(), 0);
  EXPECT_TRUE(testing::StoredPictures().empty());
  EXPECT_EQ(Submissions(), 0);
  EXPECT_EQ(RequestsTo("/janus/api/userinfo"), 3);
}

TEST_F(UploadRunTest, ScheduledStartCountsDownOnTheInjectedClock) {
  const QDateTime ten(QDate(2026, 1, 14), QTime(10, 0, 0));
  // The clock starts 400 ms past the hour. With the target set 3 s past the hour, 2600 ms remain.
  auto now = std::make_shared<std::chrono::system_clock::time_point>(
      std::chrono::system_clock::time_point(milliseconds(ten.toMSecsSinceEpoch() + 400)));
  std::vector<milliseconds> waits;
  options_.clock = [now] { return *now; };
  // The injected wait only advances the fake clock by d, so no real time passes and the waits must
  // add up to the 2600 ms.
  options_.wait = [now, &waits](milliseconds d, std::stop_token) {
    waits.push_back(d);
    *now += d;
    return true;
  };
  settings_.scheduled = true;
  settings_.hour = 10;
  settings_.minute = 0;
  settings_.second = 3;
  Run({Product("a")});

  // The first text rounds 2600 ms up to 3 s. A 600 ms wait lands on a whole second, and two 1000
  // ms waits follow. The final text marks the start.
  EXPECT_EQ(recorder_.Events("countdown"),
            (std::vector<std::string>{"countdown 任务倒计时 00:00:03", "countdown 任务倒计时 00:00:02",
                                      "countdown 任务倒计时 00:00:01", "countdown 任务开始倒计时："}));
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(600), milliseconds(1000), milliseconds(1000)}));
  // The product comes after the countdown.
  const auto events = recorder_.Events();
  const auto started = std::find(events.begin(), events.end(), "countdown 任务开始倒计时：");
  ASSERT_NE(started, events.end());
  EXPECT_NE(std::find(started, events.end(), "row 1"), events.end());
  EXPECT_EQ(recorder_.Status(1), "上传成功");
}

TEST_F(UploadRunTest, StopDuringTheCountdownUploadsNothing) {
  const QDateTime ten(QDate(2026, 1, 14), QTime(10, 0, 0));
  // The clock stays fixed on the hour.
  options_.clock = [ten] { return std::chrono::system_clock::time_point(milliseconds(ten.toMSecsSinceEpoch())); };
  std::stop_source stop;
  options_.stop = stop.get_token();
  // The first wait requests a stop and returns false, so the run ends inside the countdown yet
  // still calls Finished.
  options_.wait = [&stop](milliseconds, std::stop_token) {
    stop.request_stop();
    return false;
  };
  settings_.scheduled = true;
  // The minute and second keep their default values. The target is one hour before the clock, so
  // the start moves to the next day, 23 hours on.
  settings_.hour = 9;  // passed: tomorrow
  Run({Product("a")});
  EXPECT_EQ(recorder_.Events("countdown"), (std::vector<std::string>{"countdown 任务倒计时 23:00:00"}));
  EXPECT_EQ(recorder_.RowCount(), 0u);
  EXPECT_EQ(Submissions(), 0);
  EXPECT_EQ(recorder_.finished(), 1);
}

TEST(ScheduledStart, TodayOrTomorrow) {
  const QDate day(2026, 1, 14);
  auto at = [](QDate d, int h, int m, int s) {
    return std::chrono::system_clock::time_point(milliseconds(QDateTime(d, QTime(h, m, s)).toMSecsSinceEpoch()));
  };
  const auto now = at(day, 10, 30, 0);
  EXPECT_EQ(ScheduledStart(now, 10, 30, 0), now);  // this very second: at once
  EXPECT_EQ(ScheduledStart(now, 10, 30, 1), at(day, 10, 30, 1));
  EXPECT_EQ(ScheduledStart(now, 10, 29, 59), at(day.addDays(1), 10, 29, 59));
  // A negative minute or second reads as 0.
  EXPECT_EQ(ScheduledStart(now, 23, -1, -1), at(day, 23, 0, 0));  // no selection reads as 0
  // -1 hour reads as 0 and 99 minutes or seconds read as 59. The resulting 00:59:59 is before
  // 10:30 today, so the start moves to the next day.
  EXPECT_EQ(ScheduledStart(now, -1, 99, 99), at(day.addDays(1), 0, 59, 59));
  // Anywhere inside the chosen second is that second: the run starts now, not
  // tomorrow; the second after it has passed.
  for (int ms : {1, 500, 999}) {
    EXPECT_EQ(ScheduledStart(now + milliseconds(ms), 10, 30, 0), now) << ms;
    EXPECT_EQ(ScheduledStart(now + milliseconds(1000 + ms), 10, 30, 0), at(day.addDays(1), 10, 30, 0)) << ms;
  }

  // 3723000 ms is 3723 s, that is 1 h 2 min 3 s.
  EXPECT_EQ(CountdownText(milliseconds(3723000)), "任务倒计时 01:02:03");
  // A part of a second rounds up, so 1 ms shows as one second.
  EXPECT_EQ(CountdownText(milliseconds(1)), "任务倒计时 00:00:01");
  EXPECT_EQ(CountdownText(milliseconds(86399000)), "任务倒计时 23:59:59");
}

TEST_F(UploadRunTest, DelayBetweenSubmittedProductsAndUploadedLines) {
  std::vector<milliseconds> waits;
  options_.wait = [&waits](milliseconds d, std::stop_token) {
    waits.push_back(d);
    return true;
  };
  settings_.delay_seconds = 1.5;
  settings_.remove_uploaded = true;
  // The answers go to a (success) and b (category error). The unreadable line never submits, and c
  // gets the sandbox's unscripted answer.
  testing::ScriptUploadAnswers({std::string(testing::kUploadSuccess), R"({"error_msg":"类目不存在"})"});
  const std::vector<std::string> lines = {Product("a"), Product("b"), (folder_.path() / "gone.json").string(),
                                          Product("c")};
  Run(lines);
  // After each submitted product that has a line after it; none after the
  // unreadable one, none after the last.
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(1500), milliseconds(1500)}));
  // Only successful lines are reported as uploaded: a and c, not b.
  EXPECT_EQ(recorder_.Events("uploaded"), (std::vector<std::string>{"uploaded " + lines[0], "uploaded " + lines[3]}));

  // Without the tick no line is reported, and a stop during the delay ends the run.
  Recorder recorder;
  options_.observer = &recorder;
  settings_.remove_uploaded = false;
  std::stop_source stop;
  options_.stop = stop.get_token();
  options_.wait = [&stop](milliseconds, std::stop_token) {
    stop.request_stop();
    return false;
  };
  // Clears the scripted answers, so the first product succeeds. Then the first delay requests a
  // stop and returns false, which leaves one row.
  testing::ResetPinduoduoUpload();
  Run(lines);
  EXPECT_TRUE(recorder.Events("uploaded").empty());
  EXPECT_EQ(recorder.RowCount(), 1u);
  EXPECT_EQ(recorder.Status(1), "上传成功");
  EXPECT_EQ(recorder.finished(), 1);
}

TEST_F(UploadRunTest, RulesAreReadAgainForEveryProduct) {
  std::atomic<int> reads{0};
  // Each read bumps the counter, so the title prefix of a listing shows which read produced its
  // settings.
  options_.settings = [&] {
    UploadSettings s;
    s.rules.title_prefix = "第" + std::to_string(++reads) + "次";
    return s;
  };
  Run({Product("a"), Product("b")});
  const auto listings = testing::SubmittedListings();
  ASSERT_EQ(listings.size(), 2u);
  // One read for the shop fields, then one per product.
  EXPECT_NE(listings[0].find("\"title\":\"第2次"), std::string::npos);
  EXPECT_NE(listings[1].find("\"title\":\"第3次"), std::string::npos);
}

TEST_F(UploadRunTest, UploadedProductsAreSkippedByTheDuplicateFilterLater) {
  const std::vector<std::string> lines = {Product("a"), Product("b")};
  settings_.rules.filter_duplicates = true;
  Run(lines);
  EXPECT_EQ(Submissions(), 2);
  const auto memory = platform::ReadWholeFile(options_.data_folder / platform::ToPath(UploadMemory::kFileName));
  ASSERT_TRUE(memory.has_value());
  // One line per uploaded product: "taobao" plus the id, each ending in CRLF.
  EXPECT_EQ(*memory, "taobao7000\r\ntaobao7001\r\n");

  Recorder again;
  options_.observer = &again;
  Run(lines);
  EXPECT_EQ(Submissions(), 2);
  EXPECT_EQ(again.Status(1), "过滤重复上传商品");
  EXPECT_EQ(again.Status(2), "过滤重复上传商品");
  // Filtered rows are not timed.
  EXPECT_EQ(again.Elapsed(1), "<none>");

  // With the filter off they go again, and the record does not grow.
  settings_.rules.filter_duplicates = false;
  Run(lines);
  EXPECT_EQ(Submissions(), 4);
  // Byte for byte the same after two more successful submissions.
  EXPECT_EQ(platform::ReadWholeFile(options_.data_folder / platform::ToPath(UploadMemory::kFileName)), *memory);
}

TEST_F(UploadRunTest, BadLinesAndFilesAreUnreadableRows) {
  fixtures::Product untitled;
  untitled.title = "";
  const auto empty_file = folder_.path() / "empty.json";
  const auto plain_json = folder_.path() / "plain.json";
  const auto garbage = folder_.path() / "garbage.json";
  ASSERT_TRUE(platform::WriteWholeFile(empty_file, ""));
  ASSERT_TRUE(platform::WriteWholeFile(plain_json, fixtures::Json(fixtures::Product{})));  // no envelope
  ASSERT_TRUE(platform::WriteWholeFile(garbage, std::string(5000, '\x9c')));
  const auto not_json = folder_.path() / "notjson.json";
  ASSERT_TRUE(WriteCollectedFile(not_json, "这不是JSON {"));
  const std::string good = Product("good");
  // Row 4's file has the collected envelope around text that is not JSON. Row 6 has leading spaces
  // and row 7 trailing ones, and neither is trimmed. Rows 8 and 9 are blank, row 10 is relative,
  // row 11 is a folder and row 12 adds a "$$" suffix.
  const std::vector<std::string> lines = {
      empty_file.string(), plain_json.string(), garbage.string(), not_json.string(), Product("untitled", untitled),
      "  " + good,          good + "  ",         "",               "   ",            "relative/good.json",
      folder_.path().string(), good + "$$自定义标题",
  };
  Run(lines);
  ASSERT_EQ(recorder_.RowCount(), lines.size());
  // A file that is no product says why it cannot be read; one that is read
  // but names no product is the product the collector could not fetch.
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    const std::string status = recorder_.Status(static_cast<int>(i));
    // Whatever form each line takes, its status must be one of these two; none of the twelve
    // reaches submission.
    EXPECT_TRUE(status == "商品获取错误或已下架" || status.rfind("数据文件无法读取: ", 0) == 0) << lines[i - 1] << status;
  }
  EXPECT_EQ(recorder_.Status(4), "商品获取错误或已下架");
  EXPECT_EQ(recorder_.Status(6), "数据文件无法读取: 不是完整路径");
  EXPECT_EQ(recorder_.Status(7), "数据文件无法读取: 文件不存在");
  EXPECT_EQ(Submissions(), 0);
  EXPECT_EQ(recorder_.finished(), 1);
}

TEST_F(UploadRunTest, TenThousandLines) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += (folder_.path() / ("missing-" + std::to_string(i) + ".json")).string() + "\r\n";
  const std::string good = Product("good");
  // A last line without a line end still becomes row 10001.
  text += good;  // no line end after the last line
  options_.pending_text = text;
  UploadRun(options_);
  ASSERT_EQ(recorder_.RowCount(), 10001u);
  EXPECT_EQ(recorder_.Status(10000), "数据文件无法读取: 文件不存在");
  EXPECT_EQ(recorder_.Line(10001), good);
  EXPECT_EQ(recorder_.Status(10001), "上传成功");
  EXPECT_EQ(recorder_.finished(), 1);
}

TEST_F(UploadRunTest, EmptyListAsksNothing) {
  options_.pending_text = "";
  // Empty text makes no rows and no requests, not even the account request, yet Finished is still
  // called.
  UploadRun(options_);
  EXPECT_EQ(recorder_.finished(), 1);
  EXPECT_TRUE(sandbox_->Requests().empty());
  // The run must also cope with default options and no observer.
  UploadRun({});  // no observer at all

  // Every line end closes a line, so these are one and two empty lines.
  for (const auto& [text, rows] : {std::pair{"\r\n", 1u}, std::pair{"\r\n\r\n", 2u}}) {
    Recorder recorder;
    options_.observer = &recorder;
    options_.pending_text = text;
    UploadRun(options_);
    EXPECT_EQ(recorder.RowCount(), rows);
    // Checks the last row: each empty line is refused as not a .json data file.
    EXPECT_EQ(recorder.Status(static_cast<int>(rows)), "数据文件无法读取: 不是数据文件(*.json)");
  }
}

// Global, so the capture-less watcher lambda can count into it.
std::atomic<int> g_product_reads{0};

// Every product is read once on its way from its file to its submission.
TEST_F(UploadRunTest, EachProductIsReadOnce) {
  const auto demo = testing::WriteDemoData(folder_.path() / "demo",
                                           {.products = 3, .main_pictures = 2, .colour_pictures = 1,
                                            .detail_pictures = 2});
  ASSERT_EQ(demo.size(), 3u);
  settings_.rules.title_prefix = "【包邮】";
  // The watcher sees each JSON text the reader parses; texts holding "itemList" are product files.
  // Three products give three reads, with a title prefix in effect.
  json::detail::SetReadWatcher([](std::string_view text) {
    if (text.find("\"itemList\"") != std::string_view::npos) ++g_product_reads;
  });
  Run({demo[0].string(), demo[1].string(), demo[2].string()});
  json::detail::SetReadWatcher(nullptr);
  EXPECT_EQ(Submissions(), 3);
  EXPECT_EQ(g_product_reads.load(), 3);
}

// The connections the sandbox sees for a run with four pictures in flight:
// at most five to the back office (four pictures' signatures or stores and
// the category search) and four to the picture host; the upload service gets
// one per submission, so that a lost answer is never sent again.
TEST_F(UploadRunTest, ConnectionsPerHostOfARun) {
  const int products = 5;
  const auto demo = testing::WriteDemoData(folder_.path() / "demo",
                                           {.products = products, .main_pictures = 3, .colour_pictures = 1,
                                            .detail_pictures = 3, .place_picture = testing::PlaceOnPictureHost});
  ASSERT_EQ(demo.size(), static_cast<std::size_t>(products));
  std::vector<std::string> lines;
  for (const auto& d : demo) lines.push_back(d.string());
  settings_.rules.detail_limit = 0;
  // Up to four pictures are in flight together.
  settings_.pictures_at_once = 4;
  // Drops idle connections before clearing the log, so every connection counted is one this run
  // opened.
  sandbox_->DropIdleConnections();
  sandbox_->ClearLog();
  Run(lines);
  EXPECT_EQ(Submissions(), products);
  const auto per_origin = testing::ConnectionsPerOrigin(sandbox_->Requests());
  const std::string back_office = "https://" + sandbox_->HostPort();
  const std::string picture_host = testing::OnPictureHost(back_office);
  ASSERT_EQ(per_origin.count(back_office), 1u);
  ASSERT_EQ(per_origin.count(picture_host), 1u);
  EXPECT_LE(per_origin.at(back_office), 5u);
  EXPECT_LE(per_origin.at(picture_host), 4u);
  EXPECT_GE(per_origin.at(picture_host), 2u) << "pictures went in flight together";
  // The plain http origin gets exactly one connection per product, one for each submission.
  EXPECT_EQ(per_origin.at("http://" + sandbox_->HostPort()), static_cast<std::size_t>(products));
}

TEST(InterpretAnswer, TextsAndOrder) {
  struct Case {
    std::string_view answer;
    std::string_view status;
    bool stops;
  };
  // goods_id wins over any error text, and "msg" is checked as well as "error_msg". Matches are
  // exact and letter case counts. The "detail" text stops the run only when error_msg is
  // non-empty. Escapes are shown undecoded. Empty text reads as "上传错误", and any other unmatched
  // answer is shown whole.
  const Case cases[] = {
      {R"({"goods_id":"1"})", "上传成功", false},
      {R"({"goods_id":"1","error_msg":"access_token或client_id错误"})", "上传成功", false},  // goods_id first
      {R"({"error_msg":"公共参数错误:access_token"})", "请先授权应用后,在进行上传", true},
      {R"({"msg":"公共参数错误:access_token","error_msg":"x"})", "请先授权应用后,在进行上传", true},
      {R"({"error_msg":"access_token或client_id错误"})", "未授权应用", true},
      {R"({"error_msg":"access_token或client_id错误!"})", "access_token或client_id错误!", false},  // exact only
      {R"({"error_msg":"授权失效","detail":"access_token已过期"})", "拼多多上传应用已到期,请购买后重新授权", true},
      {R"({"error_msg":"","detail":"access_token已过期"})", R"({"error_msg":"","detail":"access_token已过期"})",
       false},
      {R"({"error_msg":"类目不存在"})", "类目不存在", false},
      {R"({"error_msg":"\u7c7b"})", R"(\u7c7b)", false},  // shown as it stands
      {"<html><body>502 Bad Gateway</body></html>", "<html><body>502 Bad Gateway</body></html>", false},
      {R"({"Goods_ID":"1"})", R"({"Goods_ID":"1"})", false},  // letter case counts
      {"", "上传错误", false},
  };
  for (const auto& c : cases) {
    const AnswerVerdict v = InterpretAnswer(c.answer);
    EXPECT_EQ(v.status, c.status) << c.answer;
    EXPECT_EQ(v.stops, c.stops) << c.answer;
  }
}

TEST(ElapsedText, SecondsWithoutTrailingZeros) {
  // Milliseconds are shown as seconds with up to three decimals and trailing zeros dropped: 1500
  // gives "1.5" and 60000 gives "60".
  EXPECT_EQ(ElapsedText(milliseconds(1234)), "1.234秒");
  EXPECT_EQ(ElapsedText(milliseconds(1500)), "1.5秒");
  EXPECT_EQ(ElapsedText(milliseconds(60000)), "60秒");
  EXPECT_EQ(ElapsedText(milliseconds(7)), "0.007秒");
  EXPECT_EQ(ElapsedText(milliseconds(0)), "0秒");
}


// With main-picture processing switched on, the picture store receives each
// main picture (the item picture too) processed and then brought within the
// size rules; the other kinds reach it as they did without processing.
TEST_F(UploadRunTest, ProcessedMainPicturesReachThePictureStore) {
  const auto demo = testing::WriteDemoData(folder_.path() / "demo",
                                           {.products = 1, .main_pictures = 1, .colour_pictures = 1,
                                            .detail_pictures = 1});
  ASSERT_EQ(demo.size(), 1u);
  const std::string text = ReadCollectedFile(demo[0].string());
  const std::string id = ReadCollectedProduct(text).item_id;
  json::JsonDoc product;
  ASSERT_TRUE(product.parse(text));
  const auto original = [&](const std::string& path) {
    // The collected file names local picture files; this reads the bytes of the one at the given
    // path.
    return platform::ReadWholeFile(product.get_text("['itemList']['" + id + "']" + path)).value_or("");
  };
  const std::string main = original("['wareImgUrls'][0]");
  const std::string colour = original("['skuImgUrls'][0]");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(colour.empty());

  platform::PictureProcessing mirror_and_square;
  mirror_and_square.mirror = true;
  mirror_and_square.pad_square = true;
  mirror_and_square.adjust = true;
  mirror_and_square.brightness = 10;
  // Only main pictures get the processing, which mirrors, pads to a square and raises brightness
  // by 10.
  const RunProcessing processing = PrepareRunProcessing({mirror_and_square, {}, {}}, {.main = true});
  ASSERT_TRUE(processing.problem.empty());
  options_.processing = processing.processors;
  // The store then names each picture by its bytes, so a listed address shows which bytes the
  // store received.
  testing::SetStoredAddressesByContent(true);
  Run({demo[0].string()});
  ASSERT_EQ(recorder_.Status(1), "上传成功");

  // The expected main bytes come from the same processor followed by PreparePicture. Colour bytes
  // go through PreparePicture alone.
  std::string processed_main = processing.processors.main->Process(main);
  ASSERT_NE(processed_main, main);
  PreparePicture(processed_main, PictureKind::Main);
  std::string prepared_colour = colour;
  PreparePicture(prepared_colour, PictureKind::Colour);
  json::JsonDoc listing;
  ASSERT_TRUE(listing.parse(testing::SubmittedListings().back()));
  // The store names each picture by its bytes here: what it received is known.
  const auto stored_as = [&](const std::string& path, const std::string& bytes) {
    const std::string address = listing.get_text("['itemList']['" + id + "']" + path);
    return address.ends_with("/stored/" + testing::StoredNameOf(bytes) + ".jpeg");
  };
  EXPECT_TRUE(stored_as("['wareImgUrls'][0]", processed_main)) << "the main picture, processed";
  EXPECT_TRUE(stored_as("['itemImg']", processed_main)) << "the item picture counts as a main picture";
  EXPECT_TRUE(stored_as("['skuImgUrls'][0]", prepared_colour)) << "colour pictures pass as before";
  // Every stored picture has a format and stays within kPictureFileLimit.
  for (const testing::StoredPicture& picture : testing::StoredPictures()) {
    EXPECT_FALSE(picture.format.empty());
    EXPECT_LE(picture.bytes, kPictureFileLimit);
  }
  // Decodes the prepared main bytes, which PreparePicture changed in place, and expects a square
  // at least kMinSquareSide wide.
  const std::optional<QImage> stored_main = platform::DecodePicture(processed_main);
  ASSERT_TRUE(stored_main.has_value());
  EXPECT_EQ(stored_main->width(), stored_main->height());
  EXPECT_GE(stored_main->width(), kMinSquareSide);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
