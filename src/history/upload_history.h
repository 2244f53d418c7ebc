#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The upload history: one record for every product a run touches, the runs
// themselves, the pending list and where a run was, and one record for every
// goods item a store action (on-sale, off-sale, delete) was asked for, kept in one SQLite file
// (WAL) in the data folder. Writes go through one writer thread that commits
// whatever has queued up in one transaction; nothing here waits on the window
// thread except the read queries, which are short. When the file cannot be
// written (locked, corrupt, from a newer program, disk full) the history says
// so once and drops further writes; the run goes on without it and the file
// is left as it was.
namespace qorvalin::history {

inline constexpr std::string_view kHistoryFileName = "上传记录.db";
inline constexpr int kSchemaVersion = 4;

// Stored as these numbers; never renumber.
enum class RecordState : int {
  Pending = 0,      // listed by the run, not yet sent
  Submitting = 1,   // the submission request is about to go out (written ahead)
  Succeeded = 2,    // 成功
  Failed = 3,       // 失败
  Skipped = 4,      // 跳过 (filters, unreadable file)
  Unconfirmed = 5,  // 结果未确认: sent, but no answer came back
  Interrupted = 6,  // 中断: its run ended (stopped, or the program ended) before it was sent
};

// "待上传", "提交中", "成功", "失败", "跳过", "结果未确认", "中断".
std::string_view StateText(RecordState state);
// The outcomes a run leaves a product with: 成功, 失败, 跳过, 结果未确认, 中断.
bool IsFinal(RecordState state);

enum class HistoryProblem { None, Locked, Corrupt, NewerSchema, DiskFull, Unavailable };

// The sentence the window shows: the history is not being written, and why.
// "" for None. `detail` (SQLite's own words) is added for Unavailable only.
std::string ProblemText(HistoryProblem problem, std::string_view detail = {});

// The history's two kinds of records: what the upload runs did, and what the
// store actions did to the store's goods ("店铺操作").
enum class RecordKind : int { Uploads = 0, StoreActions = 1 };

// A record of either kind. A store action's record fills id, store,
// started_ms (= ended_ms, when its result came), action, goods_id, title,
// result_text and state; the rest stays empty.
struct UploadRecord {
  std::int64_t id = 0;
  std::int64_t run_id = 0;
  int row = 0;  // the product's row in its run (1-based, the progress list's "序号")
  std::string store;
  std::int64_t started_ms = 0;  // Unix milliseconds
  std::optional<std::int64_t> ended_ms;
  std::optional<std::int64_t> submitted_ms;  // when the submitting mark was written
  std::string data_file;                     // the pending-list line as the run had it
  std::string source_address;
  std::string title;  // the title sent (the title read until the product is sent)
  std::string price;  // the price sent
  std::string result_text;  // the row's final "进度" text
  std::string goods_id;
  std::string goods_address;
  std::optional<std::int64_t> elapsed_ms;
  RecordState state = RecordState::Pending;
  std::string product_key;  // source name + item id ("" in records of older programs)
  std::string action = {};  // store actions: "上架", "下架", "删除"; "" for an upload
};

// One goods item of a store action and how it ended.
struct StoreActionEntry {
  std::string action;  // "上架", "下架", "删除"
  std::string goods_id;
  std::string title;
  std::string result_text;  // the row's "处理结果"
  // Succeeded, Failed, Unconfirmed (no answer came), or Skipped (not sent:
  // no goods id, still on sale, state unknown).
  RecordState state = RecordState::Failed;
};

// What the run knows of a product when its row appears.
struct ProductStart {
  std::string data_file;
  std::string source_address = {};
  std::string title = {};
  std::string price = {};
  std::string product_key = {};
};

// How a product ended.
struct ProductEnd {
  RecordState state = RecordState::Failed;
  std::string result_text = {};
  std::string goods_id = {};
  std::string goods_address = {};
  std::optional<std::int64_t> elapsed_ms = {};
};

enum class SubmitMark {
  Written,          // committed: the request may go out
  AlreadyUploaded,  // this row already ended "上传成功": do not send it again
  NotWritten,       // the history is not being written; the run goes on without it
};

// What the store's history says of one product (by its key), outside the
// run asking.
struct ProductStanding {
  // The latest record that ended 成功: when, and its goods.
  std::optional<std::int64_t> uploaded_ms;
  std::string goods_id;
  // A submission of it whose outcome is not known yet (left "submitting" by a
  // run that is not going on here, or 结果未确认): when it was submitted.
  std::optional<std::int64_t> unsettled_since_ms;
};

// Which records a query covers. Every member left at its default covers all.
struct RecordFilter {
  std::optional<std::int64_t> from_ms = {};  // started at or after (Unix ms)
  std::optional<std::int64_t> to_ms = {};    // started before
  std::vector<RecordState> states = {};      // empty: every state
  std::string text = {};                     // part of the title or the data file (ASCII letters without case);
                                             // store actions: of the title, goods id or action
  std::optional<std::int64_t> run_id = {};   // uploads only: a store action belongs to no run
  RecordKind kind = RecordKind::Uploads;
  bool operator==(const RecordFilter&) const = default;
};

struct DayCount {
  std::string day;  // "yyyy-MM-dd", local time (the zone's offset now)
  std::int64_t total = 0, succeeded = 0, failed = 0, skipped = 0, unconfirmed = 0;
};

struct RunSummary {
  std::int64_t id = 0;
  std::string store;
  std::int64_t started_ms = 0;
  std::optional<std::int64_t> ended_ms;  // none: still going, or the program ended during it
  std::int64_t products = 0, succeeded = 0, failed = 0, skipped = 0, unconfirmed = 0;
};

// A run that did not end (the program was killed or crashed during it).
struct ResumePoint {
  std::int64_t run_id = 0;
  std::string store;
  std::string pending_text;        // the run's pending list
  std::vector<std::string> lines;  // its lines (row r is lines[r - 1])
  int position = 0;                // the row the run was at
  std::vector<int> todo;           // rows without a final result, in order: what "继续上次上传" sends
  std::vector<int> to_check;       // rows left "submitting": reconcile them, never send them blindly
  int Unfinished() const { return static_cast<int>(todo.size() + to_check.size()); }
  // The first row without a final result (lines.size() + 1 when none).
  int First() const;
};

class UploadHistory {
 public:
  struct Options {
    std::string vfs = {};  // SQLite file layer; "" = the default
    // How long a write waits for another copy of the program that holds the file.
    std::chrono::milliseconds busy_timeout{5000};
    // Unix milliseconds now; empty = the system clock.
    std::function<std::int64_t()> clock_ms = {};
    // Told once when a problem arises, on the thread that met it.
    std::function<void(HistoryProblem, const std::string& text)> on_problem = {};
  };

  // Opens (creating or bringing the schema up to date) the history file. Never
  // throws: a file that cannot be used gives a history whose problem() says why.
  static std::shared_ptr<UploadHistory> Open(const std::filesystem::path& file, Options options);
  static std::shared_ptr<UploadHistory> Open(const std::filesystem::path& file) { return Open(file, Options()); }
  // data_folder / "上传记录.db"
  static std::filesystem::path PathIn(const std::filesystem::path& data_folder);

  // Writes what is queued, then ends the writer thread.
  ~UploadHistory();
  UploadHistory(const UploadHistory&) = delete;
  UploadHistory& operator=(const UploadHistory&) = delete;

  HistoryProblem problem() const;
  std::string ProblemMessage() const;  // "" while the history is written

  // ---- The run (call on the run thread) ----
  // A new run with its pending list; waits for the commit. 0 when not written.
  std::int64_t BeginRun(std::string_view store, std::string_view pending_text);
  // Takes up a run that did not end ("继续上次上传").
  void ContinueRun(std::int64_t run);
  void SetRunPosition(std::int64_t run, int row);
  void EndRun(std::int64_t run);
  // The product's row appeared: a pending record (a row that already ended
  // "上传成功" stays as it is).
  void AddProduct(std::int64_t run, int row, const ProductStart& product);
  // Written ahead and durable: returns once committed, right before the
  // submission request goes out. See SubmitMark.
  SubmitMark MarkSubmitting(std::int64_t run, int row, std::string_view title_sent, std::string_view price_sent);
  // The product's final result (never turns a success into anything else).
  void FinishProduct(std::int64_t run, int row, const ProductEnd& end);

  // ---- The window ----
  // The pending list as the seller has it now (only the latest text is written).
  void SavePendingList(std::string_view store, std::string_view text);
  std::optional<std::string> PendingList(std::string_view store);
  // The store's latest run when it did not end and is not running here; ""
  // for store means any store.
  std::optional<ResumePoint> UnfinishedRun(std::string_view store);
  // The seller declined to continue: the run counts as ended.
  void AbandonRun(std::int64_t run);
  // Ends every run of the store that has no end and is not going on here
  // (the program ended during it), except `keep` (a run being continued):
  // their products that were never sent become 中断. Waits for the commit;
  // the number of runs closed.
  int CloseAbandonedRuns(std::string_view store, std::int64_t keep = 0);

  // ---- Queries (any thread; newest record first) ----
  // Count and Page of one filter share one pass over the records: the ids the
  // last filter matched are kept until the next commit, and a page's records
  // are read by id, so a page far down costs what the first one does. A text
  // search over 100,000 records is one such pass (tens of milliseconds): a
  // window that must never wait that long asks off its thread. The filter's
  // kind chooses the records: the uploads' or the store actions'.
  std::int64_t Count(const RecordFilter& filter);
  // `limit` records from position `offset` of the filtered order.
  std::vector<UploadRecord> Page(const RecordFilter& filter, std::int64_t offset, int limit);
  // Records per day (uploaded products, or goods a store action touched).
  std::vector<DayCount> ProductsPerDay(const RecordFilter& filter);
  std::vector<RunSummary> Runs(int limit = 500);
  // The data files of the run's failed and interrupted records, in row order
  // ("重试失败商品").
  std::vector<std::string> FailedLines(std::int64_t run);

  // ---- Reconciliation ----
  // Records whose outcome is unknown: left "submitting" by a run that is not
  // running here, or "结果未确认". "" for store means any store.
  std::vector<UploadRecord> UnsettledRecords(std::string_view store);
  // The product's standing in the store's history, its records of every run.
  // Answers from the file, so another program's records count; a record still
  // queued here is not seen yet.
  ProductStanding StandingOf(std::string_view product_key);
  // Goods ids already recorded as uploaded for the store.
  std::set<std::string> KnownGoodsIds(std::string_view store);
  // The product was found in the store: "上传成功" with its goods.
  void SettleFound(std::int64_t record_id, std::string_view result_text, std::string_view goods_id,
                   std::string_view goods_address);
  // The product is not in the store: the record fails with the text, and the
  // product may be sent again.
  void OfferAgain(std::int64_t record_id, std::string_view result_text);
  // The submission made nothing new, but the store has the product from
  // another upload: the record is skipped with the text.
  void SettleListedElsewhere(std::int64_t record_id, std::string_view result_text, std::string_view goods_id);

  // ---- Store actions (any thread) ----
  // The goods of one batch (or rows not sent) with their results, written
  // with the time now; queued like a run's records.
  void RecordStoreActions(std::string_view store, std::vector<StoreActionEntry> entries);

  // Waits until everything queued so far is committed (or dropped after a problem).
  void Flush();

 private:
  struct Impl;
  explicit UploadHistory(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorvalin::history
