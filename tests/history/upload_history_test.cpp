/*
 * Exercises UploadHistory against real SQLite files in a temporary folder. It covers schema
 * creation and migration from an older file, and a run's life: begin, add, mark submitting, finish
 * and end. It also covers resuming after a killed process, filters, pages and day counts for
 * uploads and store actions, writes seen between two open copies, the pending list, and how faults
 * are reported. Every history in the fixture reads its time from now_, which tests move by hand.
 * Tests call Flush before checking what a count, a page or another connection sees.
 */
#include "history/upload_history.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "history/full_disk_vfs.h"
#include "history/sqlite_db.h"
#include "platform/file_io.h"

namespace qorvalin::history {
namespace {

namespace fs = std::filesystem;
using testing::DiskFull;
using testing::kFullDiskVfs;
using testing::RegisterFullDiskVfs;

// Milliseconds in a day; records are spread over days by adding multiples of it to now_.
constexpr std::int64_t kDay = 86'400'000;
// 2025-03-01 12:00 UTC: noon keeps every record on its day in any zone within 12 hours.
constexpr std::int64_t kMarch1 = 1'740'830'400'000;

class HistoryTest : public ::testing::Test {
 protected:
  // The subfolder does not exist at first, so opening must create the folder as well as the file.
  fs::path File() const { return fs::path(dir_.path().toStdString()) / "数据存放" / "上传记录.db"; }

  std::shared_ptr<UploadHistory> Open(UploadHistory::Options options = {}) {
    // A clock the caller supplies is kept; otherwise the history reads now_, which is atomic so it
    // can be read on a thread other than the one moving it.
    if (!options.clock_ms) options.clock_ms = [this] { return now_.load(); };
    return UploadHistory::Open(File(), std::move(options));
  }

  QTemporaryDir dir_;
  std::atomic<std::int64_t> now_{kMarch1};
};

// A history file as the first schema left it: one run with one record.
void WriteVersionOne(const fs::path& file) {
  // Creates the older schema directly, with runs and records only and no pending lists or store
  // actions. It is set to user_version 1 with one record stored as state 2, which must read back
  // as Succeeded.
  fs::create_directories(file.parent_path());
  sql::Database db(file, {});
  db.Exec(
      "CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT, store TEXT NOT NULL, started_ms INTEGER NOT NULL,"
      " ended_ms INTEGER);"
      "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL, row INTEGER NOT NULL,"
      " store TEXT NOT NULL, started_ms INTEGER NOT NULL, ended_ms INTEGER, data_file TEXT NOT NULL DEFAULT '',"
      " source_address TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '',"
      " result_text TEXT NOT NULL DEFAULT '', goods_id TEXT NOT NULL DEFAULT '',"
      " goods_address TEXT NOT NULL DEFAULT '', elapsed_ms INTEGER, state INTEGER NOT NULL, UNIQUE(run_id, row));"
      "CREATE INDEX records_started ON records(started_ms);"
      "INSERT INTO runs(store, started_ms, ended_ms) VALUES('店铺1', 1740830400000, 1740830460000);"
      "INSERT INTO records(run_id, row, store, started_ms, ended_ms, data_file, title, price, result_text, goods_id,"
      " state) VALUES(1, 1, '店铺1', 1740830400000, 1740830401000, '/d/a.json', '旧标题', '9.9', '上传成功', '77', 2);"
      "PRAGMA user_version = 1;");
}

TEST_F(HistoryTest, SchemaComesUpFromNothingAnEmptyFileAndVersionOne) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::int64_t records_before;
  };
  // Each starting point must end at kSchemaVersion in WAL mode, with its old records kept plus the
  // one added here.
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, 0},
      {"empty file",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         ASSERT_TRUE(platform::WriteWholeFile(f, ""));
       },
       0},
      {"version 1", WriteVersionOne, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole folder goes, so no case inherits the file or its WAL companions from the one
    // before.
    fs::remove_all(File().parent_path());
    c.make(File());
    {
      auto history = Open();
      ASSERT_EQ(history->problem(), HistoryProblem::None) << history->ProblemMessage();
      EXPECT_EQ(history->Count({}), c.records_before);
      // What the newest version added works on the migrated file.
      const std::int64_t run = history->BeginRun("店铺1", "/d/a.json\r\n/d/b.json\r\n");
      ASSERT_GT(run, 0);
      history->AddProduct(run, 1, {.data_file = "/d/a.json"});
      EXPECT_EQ(history->MarkSubmitting(run, 1, "新标题", "19.9"), SubmitMark::Written);
      history->SavePendingList("店铺1", "/d/b.json\r\n");
      history->RecordStoreActions("店铺1", {{.action = "下架", .goods_id = "77", .title = "旧标题",
                                            .result_text = "处理完成", .state = RecordState::Succeeded}});
      history->Flush();
      EXPECT_EQ(history->PendingList("店铺1"), "/d/b.json\r\n");
      EXPECT_EQ(history->Count({.kind = RecordKind::StoreActions}), 1);
    }
    // Opened once the history is gone, so these checks read only what reached the file.
    sql::Database raw(File(), {.create = false});
    EXPECT_EQ(raw.QueryInt("PRAGMA user_version"), kSchemaVersion);
    // Only the uploaded product adds a row here, so the store action is kept out of the records
    // table.
    EXPECT_EQ(raw.QueryInt("SELECT count(*) FROM records"), c.records_before + 1);
    sql::Statement mode(raw, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.Text(0), "wal");
    if (c.records_before == 1) {
      auto history = Open();
      std::vector<UploadRecord> old = history->Page({.run_id = 1}, 0, 10);
      ASSERT_EQ(old.size(), 1u);
      EXPECT_EQ(old[0].title, "旧标题");
      EXPECT_EQ(old[0].goods_id, "77");
      EXPECT_EQ(old[0].state, RecordState::Succeeded);
      // Records carried over from version 1 have no submitting time.
      EXPECT_FALSE(old[0].submitted_ms);
    }
  }
}

TEST_F(HistoryTest, ARunsRecordsAndASuccessThatNothingUndoes) {
  auto history = Open();
  const std::int64_t run = history->BeginRun("店铺1", "/d/1.json\r\n/d/2.json\r\n/d/3.json\r\n");
  ASSERT_GT(run, 0);
  history->AddProduct(run, 1, {.data_file = "/d/1.json", .source_address = "https://item/1", .title = "读到的标题", .price = "10"});
  // Moving the clock 1500 ms gives the mark a time distinct from started_ms, which is checked
  // below.
  now_ += 1500;
  EXPECT_EQ(history->MarkSubmitting(run, 1, "发出的标题", "12.5"), SubmitMark::Written);
  {
    // Written ahead: another connection sees the mark before the answer is in.
    sql::Database raw(File(), {.create = false});
    // Read by a separate connection with no Flush, so the submitting mark must be committed before
    // MarkSubmitting returns.
    EXPECT_EQ(raw.QueryInt("SELECT state FROM records WHERE row = 1"), static_cast<int>(RecordState::Submitting));
  }
  history->FinishProduct(run, 1, {.state = RecordState::Succeeded, .result_text = "上传成功", .goods_id = "900001",
                                  .goods_address = "https://m/goods.html?goods_id=900001", .elapsed_ms = 2345});
  history->AddProduct(run, 2, {.data_file = "/d/2.json", .title = "二"});
  history->FinishProduct(run, 2, {.state = RecordState::Skipped, .result_text = "过滤重复上传商品"});
  history->AddProduct(run, 3, {.data_file = "/d/3.json$$自定标题", .title = "三"});
  history->FinishProduct(run, 3, {.state = RecordState::Failed, .result_text = "类目不存在"});
  history->EndRun(run);

  // A success stays a success: added again, marked again, failed again.
  history->AddProduct(run, 1, {.data_file = "/d/1.json"});
  EXPECT_EQ(history->MarkSubmitting(run, 1, "x", "1"), SubmitMark::AlreadyUploaded);
  history->FinishProduct(run, 1, {.state = RecordState::Failed, .result_text = "上传错误"});
  history->Flush();

  std::vector<UploadRecord> rows = history->Page({.run_id = run}, 0, 10);
  ASSERT_EQ(rows.size(), 3u);
  // Row 1 started 1500 ms before rows 2 and 3, so it comes last in the newest-first order; of the
  // two later rows, row 3 comes first.
  const UploadRecord& first = rows[2];  // newest first
  EXPECT_EQ(first.row, 1);
  EXPECT_EQ(first.store, "店铺1");
  EXPECT_EQ(first.state, RecordState::Succeeded);
  // Title and price are the ones passed with the mark, not the ones read when the product was
  // added.
  EXPECT_EQ(first.title, "发出的标题");
  EXPECT_EQ(first.price, "12.5");
  EXPECT_EQ(first.source_address, "https://item/1");
  EXPECT_EQ(first.result_text, "上传成功");
  EXPECT_EQ(first.goods_id, "900001");
  EXPECT_EQ(first.elapsed_ms, 2345);
  EXPECT_EQ(first.started_ms, kMarch1);
  EXPECT_EQ(first.submitted_ms, kMarch1 + 1500);
  EXPECT_EQ(rows[0].result_text, "类目不存在");

  // "重试失败商品": the failed lines as the run had them, custom title included.
  EXPECT_EQ(history->FailedLines(run), std::vector<std::string>{"/d/3.json$$自定标题"});
  std::vector<RunSummary> runs = history->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].products, 3);
  EXPECT_EQ(runs[0].succeeded, 1);
  EXPECT_EQ(runs[0].failed, 1);
  EXPECT_EQ(runs[0].skipped, 1);
  EXPECT_TRUE(runs[0].ended_ms);
  EXPECT_FALSE(history->UnfinishedRun("店铺1"));
}

TEST_F(HistoryTest, AKilledRunIsOfferedFromItsFirstUnfinishedProduct) {
  // Five lines: rows 1 and 2 end settled, row 3 is marked but never finished, and rows 4 and 5
  // never start.
  const std::string pending = "/d/1.json\r\n/d/2.json\r\n/d/3.json\r\n/d/4.json\r\n/d/5.json\r\n";
  // A child process runs a run and is killed (SIGKILL) right after the
  // submitting mark of its third product returned.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto history = Open();
    const std::int64_t run = history->BeginRun("店铺1", pending);
    history->AddProduct(run, 1, {.data_file = "/d/1.json"});
    history->MarkSubmitting(run, 1, "一", "1");
    history->FinishProduct(run, 1, {.state = RecordState::Succeeded, .result_text = "上传成功"});
    history->AddProduct(run, 2, {.data_file = "/d/2.json"});
    history->FinishProduct(run, 2, {.state = RecordState::Failed, .result_text = "上传错误"});
    history->AddProduct(run, 3, {.data_file = "/d/3.json"});
    history->SetRunPosition(run, 3);
    // Exit codes 3 and 4 mean the child did not die by the signal, which the parent's WIFSIGNALED
    // check then fails.
    if (history->MarkSubmitting(run, 3, "三", "3") != SubmitMark::Written) _exit(3);
    // SIGKILL allows no flush, close or destructor, so only what was committed by then is in the
    // file.
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

  auto history = Open();
  ASSERT_EQ(history->problem(), HistoryProblem::None);
  std::optional<ResumePoint> point = history->UnfinishedRun("店铺1");
  ASSERT_TRUE(point);
  EXPECT_EQ(point->lines.size(), 5u);
  // The position is the row SetRunPosition stored before the kill; First and Unfinished both come
  // out as 3 here.
  EXPECT_EQ(point->position, 3);
  EXPECT_EQ(point->to_check, std::vector<int>{3});      // sent before the kill: reconcile, never resend
  EXPECT_EQ(point->todo, (std::vector<int>{4, 5}));    // never reached
  EXPECT_EQ(point->First(), 3);
  EXPECT_EQ(point->Unfinished(), 3);
  EXPECT_FALSE(history->UnfinishedRun("另一个店铺"));
  std::vector<UploadRecord> unsettled = history->UnsettledRecords("店铺1");
  ASSERT_EQ(unsettled.size(), 1u);
  EXPECT_EQ(unsettled[0].row, 3);

  // Taken up here, the run is nobody's to resume; ended, it is done.
  history->ContinueRun(point->run_id);
  EXPECT_FALSE(history->UnfinishedRun("店铺1"));
  history->FinishProduct(point->run_id, 4, {.state = RecordState::Succeeded});
  history->FinishProduct(point->run_id, 5, {.state = RecordState::Succeeded});
  history->EndRun(point->run_id);
  history->Flush();
  EXPECT_FALSE(history->UnfinishedRun(""));
}

TEST_F(HistoryTest, FiltersCountPagesDaysAndRuns) {
  auto history = Open();
  struct Made {
    int day;
    RecordState state;
    const char* title;
    const char* file;
  };
  const Made made[] = {
      {0, RecordState::Succeeded, "碎花连衣裙", "/采集/1.json"},
      {0, RecordState::Failed, "打折50%促销", "/采集/2.json"},
      {0, RecordState::Skipped, "a_b 款", "/采集/3.json"},
      {1, RecordState::Succeeded, "Cotton 衬衫", "/采集/4.json"},
      {1, RecordState::Unconfirmed, "白色衬衫", "/采集/ab.json"},
      {2, RecordState::Failed, "长裙", "/其他/6.json"},
  };
  // One run per day, begun with that day's first product; row numbers restart with each run.
  std::int64_t runs[3] = {};
  int row = 0;
  for (const Made& m : made) {
    // Each product is stamped at noon of its day.
    now_ = kMarch1 + m.day * kDay;
    if (runs[m.day] == 0) {
      runs[m.day] = history->BeginRun("店铺1", "");
      row = 0;
    }
    history->AddProduct(runs[m.day], ++row, {.data_file = m.file, .title = m.title});
    history->FinishProduct(runs[m.day], row, {.state = m.state, .result_text = std::string(StateText(m.state))});
  }
  history->Flush();

  struct Query {
    const char* name;
    RecordFilter filter;
    std::vector<std::string> titles;  // newest first
  };
  // Day windows run from 1 s before noon to 1 s before the next noon, so only the two day-1
  // records fall inside the second one. A lone % or a quoted phrase is searched for as plain text.
  // Conditions given together must all hold.
  const Query queries[] = {
      {"all", {}, {"长裙", "白色衬衫", "Cotton 衬衫", "a_b 款", "打折50%促销", "碎花连衣裙"}},
      {"second day", {.from_ms = kMarch1 + kDay - 1000, .to_ms = kMarch1 + 2 * kDay - 1000}, {"白色衬衫", "Cotton 衬衫"}},
      {"failed", {.states = {RecordState::Failed}}, {"长裙", "打折50%促销"}},
      {"succeeded or unconfirmed", {.states = {RecordState::Succeeded, RecordState::Unconfirmed}},
       {"白色衬衫", "Cotton 衬衫", "碎花连衣裙"}},
      {"text in the title", {.text = "衬衫"}, {"白色衬衫", "Cotton 衬衫"}},
      {"ASCII letters without case", {.text = "cotton"}, {"Cotton 衬衫"}},
      {"text in the file", {.text = "其他"}, {"长裙"}},
      {"a percent sign is a percent sign", {.text = "50%"}, {"打折50%促销"}},
      {"an underscore is an underscore", {.text = "a_b"}, {"a_b 款"}},
      {"no wildcard matches every title", {.text = "%"}, {"打折50%促销"}},
      {"a quote is text", {.text = "' OR 1=1 --"}, {}},
      {"one run", {.run_id = runs[1]}, {"白色衬衫", "Cotton 衬衫"}},
      {"together", {.from_ms = kMarch1, .states = {RecordState::Failed}, .text = "裙"}, {"长裙"}},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    EXPECT_EQ(history->Count(q.filter), static_cast<std::int64_t>(q.titles.size()));
    std::vector<std::string> titles;
    for (const UploadRecord& r : history->Page(q.filter, 0, 100)) titles.push_back(r.title);
    EXPECT_EQ(titles, q.titles);
  }

  // Pages by position in the filtered order.
  std::vector<UploadRecord> page = history->Page({}, 2, 3);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].title, "Cotton 衬衫");
  EXPECT_EQ(page[2].title, "打折50%促销");
  EXPECT_TRUE(history->Page({}, 6, 3).empty());

  // One entry per day that has records, oldest first, each day written as 10 characters.
  std::vector<DayCount> days = history->ProductsPerDay({});
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].total, 3);
  EXPECT_EQ(days[0].succeeded, 1);
  EXPECT_EQ(days[0].failed, 1);
  EXPECT_EQ(days[0].skipped, 1);
  EXPECT_EQ(days[1].unconfirmed, 1);
  EXPECT_EQ(days[2].failed, 1);
  EXPECT_LT(days[0].day, days[1].day);
  EXPECT_EQ(days[0].day.size(), 10u);

  // Runs come newest first; the oldest holds day 0's three products.
  std::vector<RunSummary> listed = history->Runs();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, runs[2]);
  EXPECT_EQ(listed[2].products, 3);

  // A record written after a filter was counted is in its next count and page.
  const RecordFilter skirts{.text = "裙"};
  EXPECT_EQ(history->Count(skirts), 2);
  // Added after the count was taken, so the next Count and Page must include it.
  history->AddProduct(runs[2], 2, {.data_file = "/其他/7.json", .title = "新裙子"});
  history->Flush();
  EXPECT_EQ(history->Count(skirts), 3);
  EXPECT_EQ(history->Page(skirts, 0, 1).at(0).title, "新裙子");
}

// What the store actions did is a kind of records of its own: the same
// filters (date, outcome, text in title, goods id or action), pages and days.
TEST_F(HistoryTest, StoreActionsAreFilteredPagedAndCountedLikeUploads) {
  auto history = Open();
  // An upload record exists too, so the kind filter is shown to keep the two kinds apart.
  const std::int64_t run = history->BeginRun("店铺1", "");
  history->AddProduct(run, 1, {.data_file = "/采集/1.json", .title = "碎花连衣裙"});
  history->RecordStoreActions("店铺1", {{.action = "下架", .goods_id = "9001", .title = "碎花连衣裙",
                                        .result_text = "处理完成", .state = RecordState::Succeeded},
                                       {.action = "下架", .goods_id = "9002", .title = "衬衫",
                                        .result_text = "结果未确认", .state = RecordState::Unconfirmed}});
  now_ = kMarch1 + kDay;
  history->RecordStoreActions("店铺1", {{.action = "删除", .goods_id = "9001", .title = "碎花连衣裙",
                                        .result_text = "已删除", .state = RecordState::Succeeded},
                                       {.action = "删除", .goods_id = "9003", .title = "长裙",
                                        .result_text = "请先下架", .state = RecordState::Skipped}});
  // An empty batch adds nothing.
  history->RecordStoreActions("店铺1", {});
  history->Flush();

  const RecordKind actions = RecordKind::StoreActions;
  struct Query {
    const char* name;
    RecordFilter filter;
    std::vector<std::string> results;  // newest first
  };
  // The first-day window ends 1 s before day 1's noon and so leaves out both day-1 actions. Store
  // actions carry no run, so a run filter finds none of them.
  const Query queries[] = {
      {"all", {.kind = actions}, {"请先下架", "已删除", "结果未确认", "处理完成"}},
      {"first day", {.from_ms = kMarch1 - 1000, .to_ms = kMarch1 + kDay - 1000, .kind = actions},
       {"结果未确认", "处理完成"}},
      {"succeeded", {.states = {RecordState::Succeeded}, .kind = actions}, {"已删除", "处理完成"}},
      {"a goods id", {.text = "9001", .kind = actions}, {"已删除", "处理完成"}},
      {"the action", {.text = "删除", .kind = actions}, {"请先下架", "已删除"}},
      {"text in the title", {.text = "裙", .kind = actions}, {"请先下架", "已删除", "处理完成"}},
      {"belongs to no run", {.run_id = run, .kind = actions}, {}},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    EXPECT_EQ(history->Count(q.filter), static_cast<std::int64_t>(q.results.size()));
    std::vector<std::string> results;
    for (const UploadRecord& r : history->Page(q.filter, 0, 100)) results.push_back(r.result_text);
    EXPECT_EQ(results, q.results);
  }
  const UploadRecord newest = history->Page({.kind = actions}, 0, 1).at(0);
  EXPECT_EQ(newest.action, "删除");
  EXPECT_EQ(newest.goods_id, "9003");
  EXPECT_EQ(newest.store, "店铺1");
  EXPECT_EQ(newest.started_ms, kMarch1 + kDay);
  EXPECT_EQ(newest.state, RecordState::Skipped);
  // The uploads' records are untouched by the other kind.
  EXPECT_EQ(history->Count({}), 1);
  EXPECT_EQ(history->Page({}, 0, 10).at(0).action, "");
  // Day counts for store actions: day 0 holds one success and one unconfirmed, and day 1's skip is
  // counted on its own day.
  const std::vector<DayCount> days = history->ProductsPerDay({.kind = actions});
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].total, 2);
  EXPECT_EQ(days[0].succeeded, 1);
  EXPECT_EQ(days[0].unconfirmed, 1);
  EXPECT_EQ(days[1].skipped, 1);
}

TEST_F(HistoryTest, RecordsAnotherProgramWritesAreInTheNextCountAndPage) {
  // Two histories over one file: each Count and Page must read the file afresh and never reuse an
  // earlier result.
  auto window = Open();
  auto command_line = Open();  // a command-line upload of the same store
  const RecordFilter skirts{.text = "裙"};
  EXPECT_EQ(window->Count(skirts), 0);

  const std::int64_t run = command_line->BeginRun("店铺1", "");
  command_line->AddProduct(run, 1, {.data_file = "/采集/1.json", .title = "碎花连衣裙"});
  command_line->Flush();
  EXPECT_EQ(window->Count(skirts), 1);
  command_line->AddProduct(run, 2, {.data_file = "/采集/2.json", .title = "长裙"});
  command_line->Flush();
  EXPECT_EQ(window->Page(skirts, 0, 1).at(0).title, "长裙");
  EXPECT_EQ(window->Count(skirts), 2);

  // Its own writes too.
  window->AddProduct(window->BeginRun("店铺1", ""), 1, {.data_file = "/采集/3.json", .title = "短裙"});
  window->Flush();
  EXPECT_EQ(window->Count(skirts), 3);
  EXPECT_EQ(command_line->Count(skirts), 3);
}

TEST_F(HistoryTest, TheWholePendingListComesBack) {
  std::string list;
  for (int i = 0; i < 400; ++i) list += "/home/卖家/采集数据/第" + std::to_string(i) + "批/商品数据.json\r\n";
  ASSERT_GT(list.size(), 10239u * 2);
  {
    auto history = Open();
    history->SavePendingList("", "旧的");
    // Only the latest list per store is kept, and it must come back whole across a reopen, however
    // long it is.
    history->SavePendingList("", list);  // only the latest is written
  }
  auto history = Open();
  EXPECT_EQ(history->PendingList(""), list);
  // A store that never saved a list gives no list, not an empty one.
  EXPECT_FALSE(history->PendingList("别的店铺"));
}

// ---- Faults ----

std::string Bytes(const fs::path& file) { return platform::ReadWholeFile(file).value_or("<unreadable>"); }

TEST_F(HistoryTest, AFileThatCannotBeWrittenIsSaidOnceAndLeftAsItWas) {
  // Registering again is harmless; the layer only affects histories opened under its name.
  RegisterFullDiskVfs();
  struct Case {
    const char* name;
    // Prepares the file; may hand back a connection that holds it.
    std::function<std::unique_ptr<sql::Database>(const fs::path&)> make;
    HistoryProblem at_open;   // the problem opening meets
    HistoryProblem at_write;  // the problem the first write meets (when opening met none)
    bool full_disk = false;
  };
  // Leaves a valid, closed file with one run and one succeeded record, so each case starts from
  // known bytes.
  auto healthy = [this](const fs::path&) {
    auto history = Open();
    const std::int64_t run = history->BeginRun("店铺1", "/d/1.json\r\n");
    history->FinishProduct(run, 1, {.state = RecordState::Succeeded});
    return std::unique_ptr<sql::Database>();
  };
  const Case cases[] = {
      {"held by another copy while opening",
       [&](const fs::path& f) {
         healthy(f);
         auto other = std::make_unique<sql::Database>(f, sql::Database::OpenOptions{.create = false});
         // Exclusive locking mode with an open exclusive transaction keeps every other connection
         // out, even for reading, so opening already meets the lock.
         other->Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM pending_lists;");
         return other;
       },
       HistoryProblem::Locked, HistoryProblem::Locked},
      {"held by another copy while writing",
       [&](const fs::path& f) {
         healthy(f);
         auto other = std::make_unique<sql::Database>(f, sql::Database::OpenOptions{.create = false});
         // BEGIN IMMEDIATE holds the write lock but lets readers in, so opening works and only the
         // first write meets the lock.
         other->Exec("BEGIN IMMEDIATE; DELETE FROM pending_lists;");
         return other;
       },
       HistoryProblem::None, HistoryProblem::Locked},
      {"not a database",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         // A file of one repeated letter has no SQLite header, so opening already finds it is not
         // a database.
         EXPECT_TRUE(platform::WriteWholeFile(f, std::string(3000, 'x')));
         return std::unique_ptr<sql::Database>();
       },
       HistoryProblem::Corrupt, HistoryProblem::Corrupt},
      {"damaged pages",
       [&](const fs::path& f) {
         healthy(f);
         std::string bytes = Bytes(f);
         EXPECT_GT(bytes.size(), 8192u);
         // Everything after the first 4096 bytes is overwritten and the header is kept, so opening
         // works and the damage is met at the first write.
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
         EXPECT_TRUE(platform::WriteWholeFile(f, bytes));
         return std::unique_ptr<sql::Database>();
       },
       HistoryProblem::None, HistoryProblem::Corrupt},
      {"from a newer program",
       [&](const fs::path& f) {
         healthy(f);
         // A user_version above kSchemaVersion is refused at open and at write alike.
         sql::Database(f, {.create = false}).Exec("PRAGMA user_version = 99");
         return std::unique_ptr<sql::Database>();
       },
       HistoryProblem::NewerSchema, HistoryProblem::NewerSchema},
      {"disk full while opening", [](const fs::path&) { return std::unique_ptr<sql::Database>(); },
       HistoryProblem::DiskFull, HistoryProblem::DiskFull, true},
      {"disk full while writing",
       [&](const fs::path& f) {
         healthy(f);
         return std::unique_ptr<sql::Database>();
       },
       HistoryProblem::None, HistoryProblem::DiskFull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(File().parent_path());
    std::unique_ptr<sql::Database> holder = c.make(File());
    const bool existed = fs::exists(File());
    const std::string before = existed ? Bytes(File()) : "";

    std::vector<std::string> told;
    std::mutex told_mutex;
    // The short busy_timeout makes the lock cases give up after 200 ms; on_problem may run on
    // another thread, so told is guarded by the mutex.
    UploadHistory::Options options{.vfs = c.full_disk ? kFullDiskVfs : "",
                                   .busy_timeout = std::chrono::milliseconds(200),
                                   .clock_ms = {},
                                   .on_problem = [&](HistoryProblem, const std::string& text) {
                                     std::lock_guard lock(told_mutex);
                                     told.push_back(text);
                                   }};
    // For the open case the flag is on before opening; for the write case it is set only after a
    // clean open.
    if (c.full_disk && c.at_open != HistoryProblem::None) DiskFull() = true;
    auto history = Open(options);
    EXPECT_EQ(history->problem(), c.at_open);
    DiskFull() = c.full_disk;

    // The run goes on: every call returns, the mark says it was not written.
    const std::int64_t run = history->BeginRun("店铺1", "/d/2.json\r\n");
    history->AddProduct(run, 1, {.data_file = "/d/2.json"});
    // Every case must refuse the mark, so the caller never counts on a record that is not in the
    // file.
    EXPECT_EQ(history->MarkSubmitting(run, 1, "标题", "1"), SubmitMark::NotWritten);
    history->FinishProduct(run, 1, {.state = RecordState::Failed});
    history->SavePendingList("店铺1", "/d/2.json\r\n");
    history->Count({});
    history->Flush();
    DiskFull() = false;

    EXPECT_EQ(history->problem(), c.at_write);
    const std::string message = history->ProblemMessage();
    EXPECT_EQ(message, ProblemText(c.at_write));
    EXPECT_TRUE(message.starts_with("上传记录没有写入:")) << message;
    {
      std::lock_guard lock(told_mutex);
      // on_problem fires once, for the first problem, however many later calls fail.
      EXPECT_EQ(told, std::vector<std::string>{message});  // said once
    }
    history.reset();
    holder.reset();
    // Never replaced or emptied: what was there is there, byte for byte.
    if (existed && c.at_write != HistoryProblem::Locked && c.at_write != HistoryProblem::DiskFull)
      EXPECT_TRUE(Bytes(File()) == before);
    // A lock or a full disk can pass, so the healthy run's one record must read back once the
    // holder is closed and the flag cleared; a full disk while opening left no file, so it has
    // nothing to check.
    if (c.at_write == HistoryProblem::Locked || (c.at_write == HistoryProblem::DiskFull && existed)) {
      // The earlier records are still there once the file is free again.
      auto again = Open();
      EXPECT_EQ(again->problem(), HistoryProblem::None);
      EXPECT_EQ(again->Count({}), 1);
    }
  }
}

// Every problem except None has its own text, and Unavailable includes the detail passed to it.
TEST(ProblemTextTest, EachProblemSaysWhy) {
  EXPECT_EQ(ProblemText(HistoryProblem::None), "");
  // A history that cannot take writes stops the run; one that is only held,
  // damaged or newer is left alone and the run goes on without records.
  EXPECT_EQ(ProblemText(HistoryProblem::DiskFull), "上传记录没有写入:磁盘空间已满,上传已停止(避免重复上传)");
  EXPECT_EQ(ProblemText(HistoryProblem::Locked),
            "上传记录没有写入:记录文件正被另一个运行中的程序占用,上传照常进行,只是不做记录");
  EXPECT_NE(ProblemText(HistoryProblem::Unavailable, "unable to open database file").find("unable to open"),
            std::string::npos);
  std::set<std::string> texts;
  for (HistoryProblem p : {HistoryProblem::Locked, HistoryProblem::Corrupt, HistoryProblem::NewerSchema,
                           HistoryProblem::DiskFull, HistoryProblem::Unavailable})
    texts.insert(ProblemText(p));
  // Five distinct problems must give five distinct texts.
  EXPECT_EQ(texts.size(), 5u);
}

}  // namespace
}  // namespace qorvalin::history
