#include "history/upload_history.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "history/sqlite_db.h"
#include "platform/file_io.h"
#include "platform/text_helpers.h"

namespace qorvalin::history {
namespace {

using sql::Database;
using sql::Statement;

// Each step brings the schema from version i to i + 1. Never edit a step that
// has shipped; add one.
constexpr const char* kMigrations[] = {
    // 1: the records and the runs.
    "CREATE TABLE runs("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  store TEXT NOT NULL,"
    "  started_ms INTEGER NOT NULL,"
    "  ended_ms INTEGER);"
    "CREATE TABLE records("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  run_id INTEGER NOT NULL,"
    "  row INTEGER NOT NULL,"
    "  store TEXT NOT NULL,"
    "  started_ms INTEGER NOT NULL,"
    "  ended_ms INTEGER,"
    "  data_file TEXT NOT NULL DEFAULT '',"
    "  source_address TEXT NOT NULL DEFAULT '',"
    "  title TEXT NOT NULL DEFAULT '',"
    "  price TEXT NOT NULL DEFAULT '',"
    "  result_text TEXT NOT NULL DEFAULT '',"
    "  goods_id TEXT NOT NULL DEFAULT '',"
    "  goods_address TEXT NOT NULL DEFAULT '',"
    "  elapsed_ms INTEGER,"
    "  state INTEGER NOT NULL,"
    "  UNIQUE(run_id, row));"
    "CREATE INDEX records_started ON records(started_ms);",
    // 2: what resuming and reconciling need: the run's pending list and
    // position, when a submission began, the window's pending list.
    "ALTER TABLE runs ADD COLUMN pending_text TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE runs ADD COLUMN position INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE records ADD COLUMN submitted_ms INTEGER;"
    "CREATE INDEX records_state ON records(state);"
    "CREATE INDEX runs_store ON runs(store);"
    "CREATE TABLE pending_lists("
    "  store TEXT PRIMARY KEY,"
    "  text TEXT NOT NULL,"
    "  updated_ms INTEGER NOT NULL);",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

constexpr int kSucceeded = static_cast<int>(RecordState::Succeeded);

constexpr const char* kRecordColumns =
    "id, run_id, row, store, started_ms, ended_ms, submitted_ms, data_file, source_address, title, price, "
    "result_text, goods_id, goods_address, elapsed_ms, state";

// One WHERE clause for every filter: the parameters switch its parts on, so the
// text never changes and nothing of the filter is ever pasted into SQL.
constexpr const char* kFilterWhere =
    " WHERE (?1 IS NULL OR started_ms >= ?1) AND (?2 IS NULL OR started_ms < ?2)"
    " AND (?3 = 0 OR ((1 << state) & ?3) != 0)"
    " AND (?4 = '' OR title LIKE ?4 ESCAPE '\\' OR data_file LIKE ?4 ESCAPE '\\')"
    " AND (?5 IS NULL OR run_id = ?5)";

UploadRecord ReadRecord(const Statement& s) {
  UploadRecord r;
  r.id = s.Int(0);
  r.run_id = s.Int(1);
  r.row = static_cast<int>(s.Int(2));
  r.store = s.Text(3);
  r.started_ms = s.Int(4);
  r.ended_ms = s.OptionalInt(5);
  r.submitted_ms = s.OptionalInt(6);
  r.data_file = s.Text(7);
  r.source_address = s.Text(8);
  r.title = s.Text(9);
  r.price = s.Text(10);
  r.result_text = s.Text(11);
  r.goods_id = s.Text(12);
  r.goods_address = s.Text(13);
  r.elapsed_ms = s.OptionalInt(14);
  r.state = static_cast<RecordState>(s.Int(15));
  return r;
}

// "%text%" with the LIKE wildcards of the text itself escaped.
std::string LikePattern(std::string_view text) {
  if (text.empty()) return {};
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

void BindFilter(Statement& s, const RecordFilter& f) {
  std::int64_t mask = 0;
  for (RecordState state : f.states) mask |= std::int64_t{1} << static_cast<int>(state);
  s.Bind(1, f.from_ms).Bind(2, f.to_ms).Bind(3, mask).Bind(4, std::string_view(LikePattern(f.text))).Bind(5, f.run_id);
}

HistoryProblem Classify(int code) {
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return HistoryProblem::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return HistoryProblem::Corrupt;
    case SQLITE_FULL: return HistoryProblem::DiskFull;
    default: return HistoryProblem::Unavailable;
  }
}

// Thrown by the migration when another copy has moved the file past us.
struct NewerSchema {};

void Migrate(Database& db) {
  sql::Transaction transaction(db);
  // Read again under the write lock: another copy may have migrated meanwhile.
  const std::int64_t version = db.QueryInt("PRAGMA user_version");
  if (version > kSchemaVersion) throw NewerSchema{};
  for (std::int64_t step = version; step < kSchemaVersion; ++step) db.Exec(kMigrations[step]);
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  transaction.Commit();
}

}  // namespace

std::string_view StateText(RecordState state) {
  switch (state) {
    case RecordState::Pending: return "待上传";
    case RecordState::Submitting: return "提交中";
    case RecordState::Succeeded: return "成功";
    case RecordState::Failed: return "失败";
    case RecordState::Skipped: return "跳过";
    case RecordState::Unconfirmed: return "结果未确认";
  }
  return "";
}

bool IsFinal(RecordState state) { return state != RecordState::Pending && state != RecordState::Submitting; }

std::string ProblemText(HistoryProblem problem, std::string_view detail) {
  constexpr std::string_view kHead = "上传记录没有写入:";
  constexpr std::string_view kTail = ",上传照常进行,只是不做记录";
  std::string why;
  switch (problem) {
    case HistoryProblem::None: return {};
    case HistoryProblem::Locked: why = "记录文件正被另一个运行中的程序占用"; break;
    case HistoryProblem::Corrupt: why = "记录文件已损坏(文件保持原样,没有改动)"; break;
    case HistoryProblem::NewerSchema: why = "记录文件来自更新版本的程序"; break;
    case HistoryProblem::DiskFull: why = "磁盘空间已满"; break;
    case HistoryProblem::Unavailable:
      why = "无法打开或写入记录文件";
      if (!detail.empty()) why += "(" + std::string(detail) + ")";
      break;
  }
  return std::string(kHead) + why + std::string(kTail);
}

int ResumePoint::First() const {
  int first = static_cast<int>(lines.size()) + 1;
  if (!todo.empty()) first = std::min(first, todo.front());
  if (!to_check.empty()) first = std::min(first, to_check.front());
  return first;
}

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
    std::uint64_t commits = 0;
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
  std::uint64_t commits = 0;  // batches committed so far: what the reader last saw is stale when it moves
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
  void Fail(HistoryProblem kind, std::string_view detail) {
    std::string text;
    {
      std::lock_guard lock(mutex);
      if (problem != HistoryProblem::None) return;
      problem = kind;
      problem_text = ProblemText(kind, detail);
      text = problem_text;
    }
    if (options.on_problem) options.on_problem(kind, text);
  }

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
  std::future<std::int64_t> Enqueue(std::function<std::int64_t(Impl&)> apply, bool durable, bool wait) {
    std::shared_ptr<std::promise<std::int64_t>> done;
    std::future<std::int64_t> future;
    if (wait) {
      done = std::make_shared<std::promise<std::int64_t>>();
      future = done->get_future();
    }
    {
      std::lock_guard lock(mutex);
      if (problem == HistoryProblem::None && writer.joinable()) {
        queue.push_back({std::move(apply), done, durable});
        ++queued;
        wake.notify_one();
        return future;
      }
    }
    if (done) done->set_value(kNotWritten);
    return future;
  }

  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty() || !pending_lists.empty() || !positions.empty(); });
      if (queue.empty() && pending_lists.empty() && positions.empty()) {
        if (stopping) return;
        continue;
      }
      std::deque<Op> batch = std::move(queue);
      std::map<std::string, std::string> lists = std::move(pending_lists);
      std::map<std::int64_t, int> rows = std::move(positions);
      queue.clear();
      pending_lists.clear();
      positions.clear();
      const std::uint64_t upto = queued;
      const bool failed = problem != HistoryProblem::None;
      lock.unlock();
      WriteBatch(batch, lists, rows, failed);
      lock.lock();
      settled = upto;
      written.notify_all();
    }
  }

  void WriteBatch(std::deque<Op>& batch, const std::map<std::string, std::string>& lists,
                  const std::map<std::int64_t, int>& rows, bool failed) {
    std::vector<std::int64_t> results(batch.size(), kNotWritten);
    if (!failed) {
      try {
        // A batch with a written-ahead mark is synced to the disk at its
        // commit; the others only reach the operating system, which already
        // survives the program being killed.
        const bool durable = std::any_of(batch.begin(), batch.end(), [](const Op& op) { return op.durable; });
        if (durable != synchronous_full) {
          writer_db->Exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
          synchronous_full = durable;
        }
        std::vector<std::int64_t> applied(batch.size(), 0);
        sql::Transaction transaction(*writer_db);
        for (std::size_t i = 0; i < batch.size(); ++i) applied[i] = batch[i].apply(*this);
        for (const auto& [store, text] : lists)
          Prepared("INSERT INTO pending_lists(store, text, updated_ms) VALUES(?1, ?2, ?3)"
                   " ON CONFLICT(store) DO UPDATE SET text = excluded.text, updated_ms = excluded.updated_ms")
              .Bind(1, std::string_view(store))
              .Bind(2, std::string_view(text))
              .Bind(3, Now())
              .Run();
        for (const auto& [run, row] : rows)
          Prepared("UPDATE runs SET position = ?2 WHERE id = ?1").Bind(1, run).Bind(2, std::int64_t{row}).Run();
        transaction.Commit();
        results = std::move(applied);
        std::lock_guard lock(mutex);
        ++commits;
      } catch (const sql::Error& e) {
        Fail(Classify(e.code()), e.what());
      } catch (const std::exception& e) {
        Fail(HistoryProblem::Unavailable, e.what());
      }
    }
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (batch[i].done) batch[i].done->set_value(results[i]);
  }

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
  const std::vector<std::int64_t>& MatchingIds(Database& db, const RecordFilter& filter) {
    std::uint64_t now_commits;
    {
      std::lock_guard lock(mutex);
      now_commits = commits;
    }
    if (matches && matches->commits == now_commits && matches->filter == filter) return matches->ids;
    matches.reset();
    Matches fresh{filter, now_commits, {}};
    Statement s(db, std::string("SELECT id FROM records") + kFilterWhere + " ORDER BY id DESC");
    BindFilter(s, filter);
    while (s.Step()) fresh.ids.push_back(s.Int(0));
    matches = std::move(fresh);
    return matches->ids;
  }

  void Start(const std::filesystem::path& file) {
    try {
      std::error_code ec;
      if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
      const Database::OpenOptions open{.create = true, .vfs = options.vfs, .busy_timeout = options.busy_timeout};
      writer_db = std::make_unique<Database>(file, open);
      // Read before anything is written: a file that is not a database, or one
      // of a newer program, must stay exactly as it is.
      const std::int64_t version = writer_db->QueryInt("PRAGMA user_version");
      if (version > kSchemaVersion) {
        writer_db.reset();
        Fail(HistoryProblem::NewerSchema, {});
        return;
      }
      writer_db->Exec("PRAGMA journal_mode=WAL");
      if (version < kSchemaVersion) Migrate(*writer_db);
      writer_db->Exec("PRAGMA synchronous=NORMAL");
      reader_db = std::make_unique<Database>(file, Database::OpenOptions{.create = false,
                                                                         .vfs = options.vfs,
                                                                         .busy_timeout = options.busy_timeout});
      reader_db->Exec("PRAGMA query_only=1");
      // A search reads every record: keep the file mapped and its pages cached
      // rather than copied in again for every query.
      reader_db->Exec("PRAGMA mmap_size=268435456; PRAGMA cache_size=-32768");
    } catch (const NewerSchema&) {
      writer_db.reset();
      Fail(HistoryProblem::NewerSchema, {});
      return;
    } catch (const sql::Error& e) {
      writer_db.reset();
      reader_db.reset();
      Fail(Classify(e.code()), e.what());
      return;
    }
    writer = std::thread([this] { Loop(); });
  }
};

UploadHistory::UploadHistory(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<UploadHistory> UploadHistory::Open(const std::filesystem::path& file, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->Start(file);
  return std::shared_ptr<UploadHistory>(new UploadHistory(std::move(impl)));
}

std::filesystem::path UploadHistory::PathIn(const std::filesystem::path& data_folder) {
  return data_folder / platform::ToPath(kHistoryFileName);
}

UploadHistory::~UploadHistory() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_one();
  }
  if (impl_->writer.joinable()) impl_->writer.join();
  impl_->statements.clear();
}

HistoryProblem UploadHistory::problem() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->problem;
}

std::string UploadHistory::ProblemMessage() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->problem_text;
}

void UploadHistory::Flush() {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->writer.joinable()) return;
  const std::uint64_t target = impl_->queued;
  // Coalesced writes ride along with the next batch; wake the writer for them.
  if (!impl_->pending_lists.empty() || !impl_->positions.empty()) {
    impl_->queue.push_back({[](Impl&) -> std::int64_t { return 0; }, nullptr, false});
    ++impl_->queued;
    impl_->wake.notify_one();
  }
  const std::uint64_t until = std::max(target, impl_->queued);
  impl_->written.wait(lock, [&] { return impl_->settled >= until; });
}

// ---- The run ----

std::int64_t UploadHistory::BeginRun(std::string_view store, std::string_view pending_text) {
  const std::int64_t now = impl_->Now();
  auto done = impl_->Enqueue(
      [store = std::string(store), text = std::string(pending_text), now](Impl& h) -> std::int64_t {
        h.Prepared("INSERT INTO runs(store, started_ms, pending_text) VALUES(?1, ?2, ?3)")
            .Bind(1, std::string_view(store))
            .Bind(2, now)
            .Bind(3, std::string_view(text))
            .Run();
        return sqlite3_last_insert_rowid(h.writer_db->get());
      },
      false, true);
  const std::int64_t run = done.get();
  if (run <= 0) return 0;
  std::lock_guard lock(impl_->mutex);
  impl_->active_runs.insert(run);
  return run;
}

void UploadHistory::ContinueRun(std::int64_t run) {
  if (run <= 0) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->active_runs.insert(run);
  }
  impl_->Enqueue(
      [run](Impl& h) -> std::int64_t {
        h.Prepared("UPDATE runs SET ended_ms = NULL WHERE id = ?1").Bind(1, run).Run();
        return 0;
      },
      false, false);
}

void UploadHistory::SetRunPosition(std::int64_t run, int row) {
  if (run <= 0) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->problem != HistoryProblem::None || !impl_->writer.joinable()) return;
  impl_->positions[run] = row;
  impl_->wake.notify_one();
}

void UploadHistory::EndRun(std::int64_t run) {
  if (run <= 0) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->active_runs.erase(run);
  }
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [run, now](Impl& h) -> std::int64_t {
        h.Prepared("UPDATE runs SET ended_ms = ?2 WHERE id = ?1").Bind(1, run).Bind(2, now).Run();
        return 0;
      },
      false, false);
}

void UploadHistory::AbandonRun(std::int64_t run) { EndRun(run); }

void UploadHistory::AddProduct(std::int64_t run, int row, const ProductStart& product) {
  if (run <= 0) return;
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [run, row, product, now](Impl& h) -> std::int64_t {
        h.Prepared(
             "INSERT INTO records(run_id, row, store, started_ms, data_file, source_address, title, price, state)"
             " VALUES(?1, ?2, coalesce((SELECT store FROM runs WHERE id = ?1), ''), ?3, ?4, ?5, ?6, ?7, 0)"
             " ON CONFLICT(run_id, row) DO UPDATE SET started_ms = excluded.started_ms, ended_ms = NULL,"
             " data_file = excluded.data_file, source_address = excluded.source_address, title = excluded.title,"
             " price = excluded.price, result_text = '', elapsed_ms = NULL, state = 0 WHERE state != 2")
            .Bind(1, run)
            .Bind(2, std::int64_t{row})
            .Bind(3, now)
            .Bind(4, std::string_view(product.data_file))
            .Bind(5, std::string_view(product.source_address))
            .Bind(6, std::string_view(product.title))
            .Bind(7, std::string_view(product.price))
            .Run();
        return 0;
      },
      false, false);
}

SubmitMark UploadHistory::MarkSubmitting(std::int64_t run, int row, std::string_view title_sent,
                                         std::string_view price_sent) {
  if (run <= 0) return SubmitMark::NotWritten;
  const std::int64_t now = impl_->Now();
  auto done = impl_->Enqueue(
      [run, row, title = std::string(title_sent), price = std::string(price_sent), now](Impl& h) -> std::int64_t {
        h.Prepared(
             "INSERT INTO records(run_id, row, store, started_ms, title, price, state, submitted_ms)"
             " VALUES(?1, ?2, coalesce((SELECT store FROM runs WHERE id = ?1), ''), ?3, ?4, ?5, 1, ?3)"
             " ON CONFLICT(run_id, row) DO UPDATE SET title = excluded.title, price = excluded.price,"
             " state = 1, submitted_ms = excluded.submitted_ms WHERE state != 2")
            .Bind(1, run)
            .Bind(2, std::int64_t{row})
            .Bind(3, now)
            .Bind(4, std::string_view(title))
            .Bind(5, std::string_view(price))
            .Run();
        return h.writer_db->Changes() > 0 ? 1 : 0;
      },
      true, true);
  const std::int64_t result = done.get();
  if (result == Impl::kNotWritten) return SubmitMark::NotWritten;
  return result == 1 ? SubmitMark::Written : SubmitMark::AlreadyUploaded;
}

void UploadHistory::FinishProduct(std::int64_t run, int row, const ProductEnd& end) {
  if (run <= 0) return;
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [run, row, end, now](Impl& h) -> std::int64_t {
        h.Prepared(
             "INSERT INTO records(run_id, row, store, started_ms, ended_ms, result_text, goods_id, goods_address,"
             " elapsed_ms, state) VALUES(?1, ?2, coalesce((SELECT store FROM runs WHERE id = ?1), ''), ?3, ?3, ?4,"
             " ?5, ?6, ?7, ?8)"
             " ON CONFLICT(run_id, row) DO UPDATE SET ended_ms = excluded.ended_ms,"
             " result_text = excluded.result_text, goods_id = excluded.goods_id,"
             " goods_address = excluded.goods_address, elapsed_ms = excluded.elapsed_ms, state = excluded.state"
             " WHERE state != 2 OR excluded.state = 2")
            .Bind(1, run)
            .Bind(2, std::int64_t{row})
            .Bind(3, now)
            .Bind(4, std::string_view(end.result_text))
            .Bind(5, std::string_view(end.goods_id))
            .Bind(6, std::string_view(end.goods_address))
            .Bind(7, end.elapsed_ms)
            .Bind(8, std::int64_t{static_cast<int>(end.state)})
            .Run();
        return 0;
      },
      false, false);
}

// ---- The window ----

void UploadHistory::SavePendingList(std::string_view store, std::string_view text) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->problem != HistoryProblem::None || !impl_->writer.joinable()) return;
  impl_->pending_lists[std::string(store)] = std::string(text);
  impl_->wake.notify_one();
}

std::optional<std::string> UploadHistory::PendingList(std::string_view store) {
  {
    // A text still on its way to the file is the newest.
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->pending_lists.find(std::string(store));
    if (it != impl_->pending_lists.end()) return it->second;
  }
  return impl_->Read<std::optional<std::string>>(
      [&](Database& db) -> std::optional<std::string> {
        Statement s(db, "SELECT text FROM pending_lists WHERE store = ?1");
        s.Bind(1, store);
        if (!s.Step()) return std::nullopt;
        return s.Text(0);
      },
      std::nullopt);
}

std::optional<ResumePoint> UploadHistory::UnfinishedRun(std::string_view store) {
  std::set<std::int64_t> active;
  {
    std::lock_guard lock(impl_->mutex);
    active = impl_->active_runs;
  }
  return impl_->Read<std::optional<ResumePoint>>(
      [&](Database& db) -> std::optional<ResumePoint> {
        Statement run(db,
                      "SELECT id, store, pending_text, position, ended_ms FROM runs"
                      " WHERE ?1 = '' OR store = ?1 ORDER BY id DESC LIMIT 1");
        run.Bind(1, store);
        if (!run.Step() || run.OptionalInt(4) || active.count(run.Int(0)) > 0) return std::nullopt;
        ResumePoint point;
        point.run_id = run.Int(0);
        point.store = run.Text(1);
        point.pending_text = run.Text(2);
        point.position = static_cast<int>(run.Int(3));
        point.lines = platform::SplitLines(point.pending_text);
        std::map<int, RecordState> states;
        Statement records(db, "SELECT row, state FROM records WHERE run_id = ?1");
        records.Bind(1, point.run_id);
        while (records.Step()) states[static_cast<int>(records.Int(0))] = static_cast<RecordState>(records.Int(1));
        for (int row = 1; row <= static_cast<int>(point.lines.size()); ++row) {
          auto it = states.find(row);
          if (it == states.end() || it->second == RecordState::Pending)
            point.todo.push_back(row);
          else if (it->second == RecordState::Submitting)
            point.to_check.push_back(row);
        }
        if (point.Unfinished() == 0) return std::nullopt;
        return point;
      },
      std::nullopt);
}

// ---- Queries ----

std::int64_t UploadHistory::Count(const RecordFilter& filter) {
  return impl_->Read<std::int64_t>(
      [&](Database& db) { return static_cast<std::int64_t>(impl_->MatchingIds(db, filter).size()); }, 0);
}

std::vector<UploadRecord> UploadHistory::Page(const RecordFilter& filter, std::int64_t offset, int limit) {
  return impl_->Read<std::vector<UploadRecord>>(
      [&](Database& db) {
        const std::vector<std::int64_t>& ids = impl_->MatchingIds(db, filter);
        std::vector<UploadRecord> rows;
        const std::size_t first = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(ids.size())));
        const std::size_t end = first + std::min<std::size_t>(ids.size() - first, std::max(limit, 0));
        Statement s(db, std::string("SELECT ") + kRecordColumns + " FROM records WHERE id = ?1");
        for (std::size_t i = first; i < end; ++i) {
          s.Reset();
          s.Bind(1, ids[i]);
          if (s.Step()) rows.push_back(ReadRecord(s));
        }
        return rows;
      },
      {});
}

std::vector<DayCount> UploadHistory::ProductsPerDay(const RecordFilter& filter) {
  // Days are counted in the zone's offset now, as integers: asking SQLite for
  // each record's local date costs a time-zone lookup per record.
  const std::int64_t offset_ms = std::int64_t{QDateTime::currentDateTime().offsetFromUtc()} * 1000;
  const QDate epoch(1970, 1, 1);
  return impl_->Rows<DayCount>(
      std::string("SELECT (started_ms + ?6) / 86400000 AS day, count(*), sum(state = 2), sum(state = 3),"
                  " sum(state = 4), sum(state = 5) FROM records") +
          kFilterWhere + " GROUP BY day ORDER BY day",
      [&](Statement& s) {
        BindFilter(s, filter);
        s.Bind(6, offset_ms);
      },
      [&](const Statement& s) {
        return DayCount{epoch.addDays(s.Int(0)).toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
                        s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5)};
      });
}

std::vector<RunSummary> UploadHistory::Runs(int limit) {
  return impl_->Rows<RunSummary>(
      "SELECT r.id, r.store, r.started_ms, r.ended_ms, count(x.id), coalesce(sum(x.state = 2), 0),"
      " coalesce(sum(x.state = 3), 0), coalesce(sum(x.state = 4), 0), coalesce(sum(x.state = 5), 0)"
      " FROM (SELECT * FROM runs ORDER BY id DESC LIMIT ?1) r LEFT JOIN records x ON x.run_id = r.id"
      " GROUP BY r.id ORDER BY r.id DESC",
      [&](Statement& s) { s.Bind(1, std::int64_t{limit}); },
      [](const Statement& s) {
        return RunSummary{s.Int(0), s.Text(1), s.Int(2), s.OptionalInt(3), s.Int(4),
                          s.Int(5), s.Int(6),  s.Int(7), s.Int(8)};
      });
}

std::vector<std::string> UploadHistory::FailedLines(std::int64_t run) {
  return impl_->Rows<std::string>(
      "SELECT data_file FROM records WHERE run_id = ?1 AND state = ?2 AND data_file != '' ORDER BY row",
      [&](Statement& s) { s.Bind(1, run).Bind(2, std::int64_t{static_cast<int>(RecordState::Failed)}); },
      [](const Statement& s) { return s.Text(0); });
}

// ---- Reconciliation ----

std::vector<UploadRecord> UploadHistory::UnsettledRecords(std::string_view store) {
  std::set<std::int64_t> active;
  {
    std::lock_guard lock(impl_->mutex);
    active = impl_->active_runs;
  }
  std::vector<UploadRecord> records = impl_->Rows<UploadRecord>(
      std::string("SELECT ") + kRecordColumns +
          " FROM records WHERE state IN (1, 5) AND (?1 = '' OR store = ?1) ORDER BY id",
      [&](Statement& s) { s.Bind(1, store); }, ReadRecord);
  // A submission of a run going on here is still waiting for its answer.
  std::erase_if(records, [&](const UploadRecord& r) {
    return r.state == RecordState::Submitting && active.count(r.run_id) > 0;
  });
  return records;
}

std::set<std::string> UploadHistory::KnownGoodsIds(std::string_view store) {
  std::vector<std::string> ids = impl_->Rows<std::string>(
      "SELECT DISTINCT goods_id FROM records WHERE state = ?2 AND goods_id != '' AND (?1 = '' OR store = ?1)",
      [&](Statement& s) { s.Bind(1, store).Bind(2, std::int64_t{kSucceeded}); },
      [](const Statement& s) { return s.Text(0); });
  return {ids.begin(), ids.end()};
}

void UploadHistory::SettleFound(std::int64_t record_id, std::string_view result_text, std::string_view goods_id,
                                std::string_view goods_address) {
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [record_id, text = std::string(result_text), id = std::string(goods_id), address = std::string(goods_address),
       now](Impl& h) -> std::int64_t {
        h.Prepared("UPDATE records SET state = 2, result_text = ?2, goods_id = ?3, goods_address = ?4,"
                   " ended_ms = coalesce(ended_ms, ?5) WHERE id = ?1")
            .Bind(1, record_id)
            .Bind(2, std::string_view(text))
            .Bind(3, std::string_view(id))
            .Bind(4, std::string_view(address))
            .Bind(5, now)
            .Run();
        return 0;
      },
      false, false);
}

void UploadHistory::OfferAgain(std::int64_t record_id, std::string_view result_text) {
  impl_->Enqueue(
      [record_id, text = std::string(result_text)](Impl& h) -> std::int64_t {
        h.Prepared("UPDATE records SET state = 0, result_text = ?2 WHERE id = ?1 AND state != 2")
            .Bind(1, record_id)
            .Bind(2, std::string_view(text))
            .Run();
        return 0;
      },
      false, false);
}

}  // namespace qorvalin::history
