#pragma once

// What the history's two halves share: the writer and reader behind
// UploadHistory, and the record columns and filter its queries use. Only the
// history's own files include this.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "history/sqlite_db.h"
#include "history/upload_history.h"

namespace qorvalin::history {

using sql::Database;
using sql::Statement;

constexpr int kSucceeded = static_cast<int>(RecordState::Succeeded);

constexpr const char* kRecordColumns =
    "id, run_id, row, store, started_ms, ended_ms, submitted_ms, data_file, source_address, title, price, "
    "result_text, goods_id, goods_address, elapsed_ms, state, product_key";

// One WHERE clause for every filter: the parameters switch its parts on, so the
// text never changes and nothing of the filter is ever pasted into SQL.
constexpr const char* kFilterWhere =
    " WHERE (?1 IS NULL OR started_ms >= ?1) AND (?2 IS NULL OR started_ms < ?2)"
    " AND (?3 = 0 OR ((1 << state) & ?3) != 0)"
    " AND (?4 = '' OR title LIKE ?4 ESCAPE '\\' OR data_file LIKE ?4 ESCAPE '\\')"
    " AND (?5 IS NULL OR run_id = ?5)";

// Where the records of a kind live and how a filter reads them: the same
// parameters (?1 to ?5) bind either WHERE clause.
struct KindSql {
  const char* table;
  const char* time_column;
  const char* columns;  // what ReadRecordOf reads, in its order
  const char* where;
};
const KindSql& SqlOf(RecordKind kind);

UploadRecord ReadRecord(const Statement& s);
// A row of SqlOf(kind).columns.
UploadRecord ReadRecordOf(RecordKind kind, const Statement& s);
void BindFilter(Statement& s, const RecordFilter& f);
HistoryProblem Classify(int code);

struct UploadHistory::Impl {
  // A write waiting for the writer; `result` is handed to a waiting caller
  // only once its transaction is committed.
  struct Op {
    std::function<std::int64_t(Impl&)> apply;
    std::shared_ptr<std::promise<std::int64_t>> done;  // null: nobody waits
    bool durable = false;
  };
  static constexpr std::int64_t kNotWritten = -1;

  Options options;
  std::unique_ptr<Database> writer_db;  // the writer thread's only
  std::unordered_map<const char*, std::unique_ptr<Statement>> statements;
  std::mutex reader_mutex;
  std::unique_ptr<Database> reader_db;
  // The ids the last filter matched, newest first, while nothing was written
  // since: the tab counts, then asks for the page in view, then the next
  // one, all with one filter, and each would read every record again.
  struct Matches {
    RecordFilter filter;
    std::int64_t data_version = 0;  // the reader's PRAGMA data_version they were read at
    std::vector<std::int64_t> ids;
  };
  std::optional<Matches> matches;  // under reader_mutex

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable written;
  std::deque<Op> queue;
  std::map<std::string, std::string> pending_lists;  // the latest text per store
  std::map<std::int64_t, int> positions;              // the latest row per run
  std::uint64_t queued = 0;
  std::uint64_t settled = 0;
  bool stopping = false;
  HistoryProblem problem = HistoryProblem::None;
  std::string problem_text;
  std::set<std::int64_t> active_runs;
  std::thread writer;
  bool synchronous_full = false;

  std::int64_t Now() const {
    if (options.clock_ms) return options.clock_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Records the first problem and tells the window once.
  void Fail(HistoryProblem kind, std::string_view detail);

  bool Failed() const {
    std::lock_guard lock(mutex);
    return problem != HistoryProblem::None;
  }

  // A statement of the writer, prepared once.
  Statement& Prepared(const char* text) {
    auto& slot = statements[text];
    if (!slot) slot = std::make_unique<Statement>(*writer_db, text);
    slot->Reset();
    return *slot;
  }

  // Queues a write; a caller that needs it committed waits on the future.
  std::future<std::int64_t> Enqueue(std::function<std::int64_t(Impl&)> apply, bool durable, bool wait);

  // The writer thread: what was queued meanwhile goes in as one transaction.
  void Loop();

  void WriteBatch(std::deque<Op>& batch, const std::map<std::string, std::string>& lists,
                  const std::map<std::int64_t, int>& rows, bool failed);

  // Runs a read query under the reader's lock; a failure becomes the
  // history's problem and the query's answer is `fallback`.
  template <typename T, typename F>
  T Read(F&& query, T fallback) {
    if (Failed() || !reader_db) return fallback;
    try {
      std::lock_guard lock(reader_mutex);
      return query(*reader_db);
    } catch (const sql::Error& e) {
      Fail(Classify(e.code()), e.what());
    } catch (const std::exception& e) {
      Fail(HistoryProblem::Unavailable, e.what());
    }
    return fallback;
  }

  // The rows of a query: `bind` sets its parameters, `make` turns each row
  // into a value.
  template <typename Row, typename Bind, typename Make>
  std::vector<Row> Rows(const std::string& text, Bind&& bind, Make&& make) {
    return Read<std::vector<Row>>(
        [&](Database& db) {
          std::vector<Row> rows;
          Statement s(db, text);
          bind(s);
          while (s.Step()) rows.push_back(make(s));
          return rows;
        },
        {});
  }

  // The ids of the records the filter covers, newest first (reader_mutex held).
  const std::vector<std::int64_t>& MatchingIds(Database& db, const RecordFilter& filter);

  void Start(const std::filesystem::path& file);
};

}  // namespace qorvalin::history
