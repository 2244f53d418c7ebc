#include "history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qorvalin::history {
namespace {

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
    // 3: the product behind a record (source name + item id), so a product
    // uploaded once is known again whatever its data file is called.
    "ALTER TABLE records ADD COLUMN product_key TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX records_product ON records(product_key) WHERE product_key != '';",
    // 4: what the store actions (on-sale, off-sale, delete) did, per goods.
    "CREATE TABLE store_actions("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  store TEXT NOT NULL,"
    "  action TEXT NOT NULL,"
    "  goods_id TEXT NOT NULL DEFAULT '',"
    "  title TEXT NOT NULL DEFAULT '',"
    "  result_text TEXT NOT NULL DEFAULT '',"
    "  state INTEGER NOT NULL,"
    "  at_ms INTEGER NOT NULL);"
    "CREATE INDEX store_actions_at ON store_actions(at_ms);",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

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

const KindSql& SqlOf(RecordKind kind) {
  static const KindSql uploads{"records", "started_ms", kRecordColumns, kFilterWhere};
  // A store action belongs to no run: a run filter matches none of them.
  static const KindSql actions{
      "store_actions", "at_ms", "id, store, at_ms, action, goods_id, title, result_text, state",
      " WHERE (?1 IS NULL OR at_ms >= ?1) AND (?2 IS NULL OR at_ms < ?2)"
      " AND (?3 = 0 OR ((1 << state) & ?3) != 0)"
      " AND (?4 = '' OR title LIKE ?4 ESCAPE '\\' OR goods_id LIKE ?4 ESCAPE '\\' OR action LIKE ?4 ESCAPE '\\')"
      " AND ?5 IS NULL"};
  return kind == RecordKind::StoreActions ? actions : uploads;
}

UploadRecord ReadRecordOf(RecordKind kind, const Statement& s) {
  if (kind == RecordKind::Uploads) return ReadRecord(s);
  UploadRecord r;
  r.id = s.Int(0);
  r.store = s.Text(1);
  r.started_ms = s.Int(2);
  r.ended_ms = r.started_ms;
  r.action = s.Text(3);
  r.goods_id = s.Text(4);
  r.title = s.Text(5);
  r.result_text = s.Text(6);
  r.state = static_cast<RecordState>(s.Int(7));
  return r;
}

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
  r.product_key = s.Text(16);
  return r;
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

void UploadHistory::Impl::Fail(HistoryProblem kind, std::string_view detail) {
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

std::future<std::int64_t> UploadHistory::Impl::Enqueue(std::function<std::int64_t(Impl&)> apply, bool durable,
                                                       bool wait) {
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

void UploadHistory::Impl::Loop() {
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

void UploadHistory::Impl::WriteBatch(std::deque<Op>& batch, const std::map<std::string, std::string>& lists,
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
    } catch (const sql::Error& e) {
      Fail(Classify(e.code()), e.what());
    } catch (const std::exception& e) {
      Fail(HistoryProblem::Unavailable, e.what());
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i)
    if (batch[i].done) batch[i].done->set_value(results[i]);
}

const std::vector<std::int64_t>& UploadHistory::Impl::MatchingIds(Database& db, const RecordFilter& filter) {
  // It moves with every commit to the file by another connection: this
  // history's writer, or another program's (a command-line upload writes the
  // same file). Read before the ids, so a commit between the two reads them again.
  const std::int64_t version = db.QueryInt("PRAGMA data_version");
  if (matches && matches->data_version == version && matches->filter == filter) return matches->ids;
  matches.reset();
  Matches fresh{filter, version, {}};
  const KindSql& sql = SqlOf(filter.kind);
  Statement s(db, std::string("SELECT id FROM ") + sql.table + sql.where + " ORDER BY id DESC");
  BindFilter(s, filter);
  while (s.Step()) fresh.ids.push_back(s.Int(0));
  matches = std::move(fresh);
  return matches->ids;
}

void UploadHistory::Impl::Start(const std::filesystem::path& file) {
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

}  // namespace qorvalin::history
