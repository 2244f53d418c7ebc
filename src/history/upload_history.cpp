/*
 * Implements the upload history's public calls over an Impl that owns a writer thread, its job
 * queue, a mutex and the read side. Each write is a lambda that captures copies of its arguments
 * and the time at the call, and it is queued for the writer. BeginRun, MarkSubmitting and
 * CloseAbandonedRuns wait on the handle Enqueue returns for the writer's answer. Run positions and
 * pending lists are not queued: they sit in maps under the mutex, keeping only the latest value,
 * until the writer takes them with a batch. The set of runs going on in this process is read under
 * the mutex and copied, so abandonment, resume and reconciliation leave those runs alone. In the
 * SQL, a record in state 2 (成功) is never moved to another state by a run's writes.
 */
#include "history/upload_history.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>

#include <algorithm>

#include "history/history_store.h"
#include "platform/file_io.h"
#include "platform/text_helpers.h"

namespace qorvalin::history {

// The same texts are shown in the window and stored: CloseAbandonedRuns writes the Interrupted
// text into result_text.
std::string_view StateText(RecordState state) {
  switch (state) {
    case RecordState::Pending: return "待上传";
    case RecordState::Submitting: return "提交中";
    case RecordState::Succeeded: return "成功";
    case RecordState::Failed: return "失败";
    case RecordState::Skipped: return "跳过";
    case RecordState::Unconfirmed: return "结果未确认";
    case RecordState::Interrupted: return "中断";
  }
  // Reached only for a value outside the enumerators, such as a number read back from the file and
  // cast; the caller gets an empty text.
  return "";
}

// Everything except 0 and 1 counts as final, so 结果未确认 ends a product for its run even though
// reconciliation may later change its state.
bool IsFinal(RecordState state) { return state != RecordState::Pending && state != RecordState::Submitting; }

// The sentence is head + reason + tail. For example, DiskFull gives kHead, "磁盘空间已满" and kStopTail;
// Locked, Corrupt and NewerSchema get kTail instead.
std::string ProblemText(HistoryProblem problem, std::string_view detail) {
  constexpr std::string_view kHead = "上传记录没有写入:";
  constexpr std::string_view kTail = ",上传照常进行,只是不做记录";
  // Without a history that takes writes, a product whose submission is not
  // recorded could be sent again: the run stops.
  constexpr std::string_view kStopTail = ",上传已停止(避免重复上传)";
  std::string why;
  switch (problem) {
    // Returns before the head is added, so None gives an empty sentence rather than a bare head.
    case HistoryProblem::None: return {};
    case HistoryProblem::Locked: why = "记录文件正被另一个运行中的程序占用"; break;
    case HistoryProblem::Corrupt: why = "记录文件已损坏(文件保持原样,没有改动)"; break;
    case HistoryProblem::NewerSchema: why = "记录文件来自更新版本的程序"; break;
    case HistoryProblem::DiskFull: why = "磁盘空间已满"; break;
    case HistoryProblem::Unavailable:
      why = "无法打开或写入记录文件";
      // SQLite's detail is added for Unavailable only, and only when there is one.
      if (!detail.empty()) why += "(" + std::string(detail) + ")";
      break;
  }
  // Only these two problems get the stop tail.
  const bool stops = problem == HistoryProblem::DiskFull || problem == HistoryProblem::Unavailable;
  return std::string(kHead) + why + std::string(stops ? kStopTail : kTail);
}

int ResumePoint::First() const {
  int first = static_cast<int>(lines.size()) + 1;
  if (!todo.empty()) first = std::min(first, todo.front());
  if (!to_check.empty()) first = std::min(first, to_check.front());
  return first;
}

UploadHistory::UploadHistory(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<UploadHistory> UploadHistory::Open(const std::filesystem::path& file, Options options) {
  auto impl = std::make_unique<Impl>();
  // The options go into Impl before Start, so Start already uses the caller's clock, file layer,
  // busy timeout and problem callback.
  impl->options = std::move(options);
  impl->Start(file);
  // Built with new because the constructor is private to the class, so make_shared cannot reach
  // it.
  return std::shared_ptr<UploadHistory>(new UploadHistory(std::move(impl)));
}

std::filesystem::path UploadHistory::PathIn(const std::filesystem::path& data_folder) {
  return data_folder / platform::ToPath(kHistoryFileName);
}

UploadHistory::~UploadHistory() {
  {
    // The flag is set and the writer woken under the mutex, so the writer's wait sees the flag and
    // cannot miss the wake-up.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_one();
  }
  if (impl_->writer.joinable()) impl_->writer.join();
  // The statements are cleared only after the join, once the writer thread no longer runs.
  impl_->statements.clear();
}

HistoryProblem UploadHistory::problem() const {
  // The writer sets the problem, so it is read under the same mutex.
  std::lock_guard lock(impl_->mutex);
  return impl_->problem;
}

std::string UploadHistory::ProblemMessage() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->problem_text;
}

void UploadHistory::Flush() {
  std::unique_lock lock(impl_->mutex);
  // With no writer thread, nothing queued could ever settle, so waiting would never end.
  if (!impl_->writer.joinable()) return;
  const std::uint64_t target = impl_->queued;
  // Coalesced writes ride along with the next batch; wake the writer for them.
  if (!impl_->pending_lists.empty() || !impl_->positions.empty()) {
    impl_->queue.push_back({[](Impl&) -> std::int64_t { return 0; }, nullptr, false});
    ++impl_->queued;
    impl_->wake.notify_one();
  }
  const std::uint64_t until = std::max(target, impl_->queued);
  // The wait is on the count of settled jobs, so it also ends when jobs are dropped after a
  // problem.
  impl_->written.wait(lock, [&] { return impl_->settled >= until; });
}

// ---- The run ----

std::int64_t UploadHistory::BeginRun(std::string_view store, std::string_view pending_text) {
  // The time comes from the calling thread at the call, not from the moment of the commit.
  const std::int64_t now = impl_->Now();
  auto done = impl_->Enqueue(
      [store = std::string(store), text = std::string(pending_text), now](Impl& h) -> std::int64_t {
        h.Prepared("INSERT INTO runs(store, started_ms, pending_text) VALUES(?1, ?2, ?3)")
            .Bind(1, std::string_view(store))
            .Bind(2, now)
            .Bind(3, std::string_view(text))
            .Run();
        // The id of the new runs row on the writer's connection, which the insert just used.
        return sqlite3_last_insert_rowid(h.writer_db->get());
      },
      false, true);
  const std::int64_t run = done.get();
  // A non-positive answer means the run was not written: the caller gets 0 and the run is not
  // marked active.
  if (run <= 0) return 0;
  std::lock_guard lock(impl_->mutex);
  // Marking the run active keeps UnfinishedRun, CloseAbandonedRuns and UnsettledRecords from
  // treating it as abandoned.
  impl_->active_runs.insert(run);
  return run;
}

void UploadHistory::ContinueRun(std::int64_t run) {
  if (run <= 0) return;
  {
    std::lock_guard lock(impl_->mutex);
    // The run is marked active before the job is queued, so a CloseAbandonedRuns that copies the
    // set afterwards already skips it.
    impl_->active_runs.insert(run);
  }
  impl_->Enqueue(
      [run](Impl& h) -> std::int64_t {
        // Clearing ended_ms reopens the run in the file, in case it had been closed.
        h.Prepared("UPDATE runs SET ended_ms = NULL WHERE id = ?1").Bind(1, run).Run();
        return 0;
      },
      false, false);
}

// Not queued: only the latest row per run is kept. Calls for rows 3, 4 and 5 before a batch write
// only 5. Positions are dropped while a problem is set or when there is no writer.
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
    // The run stops counting as active here before its end is committed.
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

// The run is not going on here (the window offers only such runs): closing
// the abandoned runs closes it, its unsent products as 中断.
void UploadHistory::AbandonRun(std::int64_t run) {
  // `run` only decides whether anything happens. With an empty store every open run of every store
  // not active here is closed, the declined one among them.
  if (run > 0) CloseAbandonedRuns({});
}

// The active set is copied under the mutex, then used on the writer thread without a lock.
int UploadHistory::CloseAbandonedRuns(std::string_view store, std::int64_t keep) {
  std::set<std::int64_t> active;
  {
    std::lock_guard lock(impl_->mutex);
    active = impl_->active_runs;
  }
  const std::int64_t now = impl_->Now();
  auto done = impl_->Enqueue(
      [store = std::string(store), keep, active, now](Impl& h) -> std::int64_t {
        std::vector<std::int64_t> runs;
        // An empty store matches every store; `keep` and the runs active here are left out.
        Statement open(*h.writer_db, "SELECT id FROM runs WHERE ended_ms IS NULL AND (?1 = '' OR store = ?1)");
        open.Bind(1, std::string_view(store));
        while (open.Step())
          if (const std::int64_t id = open.Int(0); id != keep && active.count(id) == 0) runs.push_back(id);
        for (const std::int64_t run : runs) {
          // Products that were listed but never went out; those left
          // "submitting" wait for the store lookup.
          h.Prepared("UPDATE records SET state = 6, result_text = ?3, ended_ms = coalesce(ended_ms, ?2)"
                     " WHERE run_id = ?1 AND state = 0")
              .Bind(1, run)
              .Bind(2, now)
              .Bind(3, StateText(RecordState::Interrupted))
              .Run();
          h.Prepared("UPDATE runs SET ended_ms = ?2 WHERE id = ?1").Bind(1, run).Bind(2, now).Run();
        }
        return static_cast<std::int64_t>(runs.size());
      },
      false, true);
  // A negative answer (not written) counts as no runs closed.
  return static_cast<int>(std::max<std::int64_t>(done.get(), 0));
}

void UploadHistory::AddProduct(std::int64_t run, int row, const ProductStart& product) {
  if (run <= 0) return;
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [run, row, product, now](Impl& h) -> std::int64_t {
        // The store comes from the run's row, or '' when the run is missing. A row that already
        // exists is reset to pending with the new start and empty result, unless it is in state 2.
        // Example: a row that failed (3) and appears again goes back to 0.
        h.Prepared(
             "INSERT INTO records(run_id, row, store, started_ms, data_file, source_address, title, price, state,"
             " product_key)"
             " VALUES(?1, ?2, coalesce((SELECT store FROM runs WHERE id = ?1), ''), ?3, ?4, ?5, ?6, ?7, 0, ?8)"
             " ON CONFLICT(run_id, row) DO UPDATE SET started_ms = excluded.started_ms, ended_ms = NULL,"
             " data_file = excluded.data_file, source_address = excluded.source_address, title = excluded.title,"
             " price = excluded.price, result_text = '', elapsed_ms = NULL, state = 0,"
             " product_key = excluded.product_key WHERE state != 2")
            .Bind(1, run)
            .Bind(2, std::int64_t{row})
            .Bind(3, now)
            .Bind(4, std::string_view(product.data_file))
            .Bind(5, std::string_view(product.source_address))
            .Bind(6, std::string_view(product.title))
            .Bind(7, std::string_view(product.price))
            .Bind(8, std::string_view(product.product_key))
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
        // ?3 is both started_ms and submitted_ms. An existing row is moved to 1 unless it is in
        // state 2.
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
        // Changes() counts the rows the last statement changed on the writer's connection; an
        // upsert that its WHERE skipped changes none. That gives 0, read below as AlreadyUploaded.
        return h.writer_db->Changes() > 0 ? 1 : 0;
      },
      true, true);
  const std::int64_t result = done.get();
  // kNotWritten is the answer for a job the writer did not write.
  if (result == Impl::kNotWritten) return SubmitMark::NotWritten;
  return result == 1 ? SubmitMark::Written : SubmitMark::AlreadyUploaded;
}

void UploadHistory::FinishProduct(std::int64_t run, int row, const ProductEnd& end) {
  if (run <= 0) return;
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [run, row, end, now](Impl& h) -> std::int64_t {
        // A missing row is inserted with started_ms equal to ended_ms. An existing success can be
        // overwritten only by another success, so a Failed end after 成功 is ignored.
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
  // Only the latest text per store is kept: a newer save replaces one not yet written. While a
  // problem is set, the save is dropped.
  std::lock_guard lock(impl_->mutex);
  if (impl_->problem != HistoryProblem::None || !impl_->writer.joinable()) return;
  impl_->pending_lists[std::string(store)] = std::string(text);
  impl_->wake.notify_one();
}

std::optional<std::string> UploadHistory::PendingList(std::string_view store) {
  {
    // A text still on its way to the file is the newest.
    std::lock_guard lock(impl_->mutex);
    // A saved text that is not yet written is newer than the file's copy, so it is returned first.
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
        // Only the store's newest run is looked at. It is not offered when it has an end or is
        // running here, so an older open run behind an ended one is never offered.
        if (!run.Step() || run.OptionalInt(4) || active.count(run.Int(0)) > 0) return std::nullopt;
        ResumePoint point;
        point.run_id = run.Int(0);
        point.store = run.Text(1);
        point.pending_text = run.Text(2);
        // A NULL position reads as 0 through sqlite3_column_int64.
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
        // The offset is clamped to [0, ids.size()] and a negative limit counts as 0. Example: 25
        // ids, offset 20, limit 10 give rows 20 to 24; offset 30 gives an empty page.
        const std::size_t first = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(ids.size())));
        const std::size_t end = first + std::min<std::size_t>(ids.size() - first, std::max(limit, 0));
        const KindSql& sql = SqlOf(filter.kind);
        Statement s(db, std::string("SELECT ") + sql.columns + " FROM " + sql.table + " WHERE id = ?1");
        for (std::size_t i = first; i < end; ++i) {
          // One statement serves every id: Reset also clears the binding before the next id. An id
          // whose row is gone yields no row and is skipped.
          s.Reset();
          s.Bind(1, ids[i]);
          if (s.Step()) rows.push_back(ReadRecordOf(filter.kind, s));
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
  const KindSql& sql = SqlOf(filter.kind);
  return impl_->Rows<DayCount>(
      std::string("SELECT (") + sql.time_column +
          " + ?6) / 86400000 AS day, count(*), sum(state = 2), sum(state = 3),"
          " sum(state = 4), sum(state = 5) FROM " + sql.table + sql.where + " GROUP BY day ORDER BY day",
      [&](Statement& s) {
        BindFilter(s, filter);
        // The offset is ?6, bound after the parameters BindFilter fills.
        s.Bind(6, offset_ms);
      },
      [&](const Statement& s) {
        // Each sum(state = n) adds 1 per record in that state; the columns follow DayCount's
        // fields.
        return DayCount{epoch.addDays(s.Int(0)).toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
                        s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5)};
      });
}

std::vector<RunSummary> UploadHistory::Runs(int limit) {
  // The limit picks the newest runs before the join. The LEFT JOIN keeps runs with no records,
  // where count(x.id) is 0 and coalesce turns the NULL sums into 0.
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
  // Records with an empty data file have no line to retry, so they are left out.
  return impl_->Rows<std::string>(
      "SELECT data_file FROM records WHERE run_id = ?1 AND state IN (?2, ?3) AND data_file != '' ORDER BY row",
      [&](Statement& s) {
        s.Bind(1, run)
            .Bind(2, std::int64_t{static_cast<int>(RecordState::Failed)})
            .Bind(3, std::int64_t{static_cast<int>(RecordState::Interrupted)});
      },
      [](const Statement& s) { return s.Text(0); });
}

// ---- Reconciliation ----

std::vector<UploadRecord> UploadHistory::UnsettledRecords(std::string_view store) {
  std::set<std::int64_t> active;
  {
    std::lock_guard lock(impl_->mutex);
    active = impl_->active_runs;
  }
  // States 1 and 5 from every run; an empty store matches any store.
  std::vector<UploadRecord> records = impl_->Rows<UploadRecord>(
      std::string("SELECT ") + kRecordColumns +
          " FROM records WHERE state IN (1, 5) AND (?1 = '' OR store = ?1) ORDER BY id",
      [&](Statement& s) { s.Bind(1, store); }, ReadRecord);
  // A submission of a run going on here is still waiting for its answer.
  std::erase_if(records, [&](const UploadRecord& r) {
    // Only submitting records of active runs are dropped; a 结果未确认 record of an active run stays.
    return r.state == RecordState::Submitting && active.count(r.run_id) > 0;
  });
  return records;
}

ProductStanding UploadHistory::StandingOf(std::string_view product_key) {
  ProductStanding standing;
  // An empty key returns at once: records of older programs have "" keys and would all match.
  if (product_key.empty()) return standing;
  return impl_->Read<ProductStanding>(
      [&](Database& db) {
        // Takes the newest success: its end time, or its start time when it has none, and its
        // goods id.
        Statement uploaded(db,
                           "SELECT coalesce(ended_ms, started_ms), goods_id FROM records"
                           " WHERE product_key = ?1 AND state = 2 ORDER BY id DESC LIMIT 1");
        uploaded.Bind(1, product_key);
        if (uploaded.Step()) {
          standing.uploaded_ms = uploaded.Int(0);
          standing.goods_id = uploaded.Text(1);
        }
        // Takes the newest record in state 1 or 5: its submission time, or its start time when it
        // has none.
        Statement unsettled(db,
                            "SELECT coalesce(submitted_ms, started_ms) FROM records"
                            " WHERE product_key = ?1 AND state IN (1, 5) ORDER BY id DESC LIMIT 1");
        unsettled.Bind(1, product_key);
        if (unsettled.Step()) standing.unsettled_since_ms = unsettled.Int(0);
        return standing;
      },
      standing);
}

std::set<std::string> UploadHistory::KnownGoodsIds(std::string_view store) {
  std::vector<std::string> ids = impl_->Rows<std::string>(
      "SELECT DISTINCT goods_id FROM records WHERE state = ?2 AND goods_id != '' AND (?1 = '' OR store = ?1)",
      [&](Statement& s) { s.Bind(1, store).Bind(2, std::int64_t{kSucceeded}); },
      [](const Statement& s) { return s.Text(0); });
  // DISTINCT already removes duplicates; the set also gives sorted order.
  return {ids.begin(), ids.end()};
}

void UploadHistory::SettleFound(std::int64_t record_id, std::string_view result_text, std::string_view goods_id,
                                std::string_view goods_address) {
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [record_id, text = std::string(result_text), id = std::string(goods_id), address = std::string(goods_address),
       now](Impl& h) -> std::int64_t {
        // No state guard: any record becomes 2. An ended_ms already set is kept.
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
        // A record in state 2 keeps its success; ended_ms is left as it is.
        h.Prepared("UPDATE records SET state = 3, result_text = ?2 WHERE id = ?1 AND state != 2")
            .Bind(1, record_id)
            .Bind(2, std::string_view(text))
            .Run();
        return 0;
      },
      false, false);
}

void UploadHistory::SettleListedElsewhere(std::int64_t record_id, std::string_view result_text,
                                          std::string_view goods_id) {
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [record_id, text = std::string(result_text), id = std::string(goods_id), now](Impl& h) -> std::int64_t {
        // As in OfferAgain, a success is not overwritten; ended_ms is set only when it is empty.
        h.Prepared("UPDATE records SET state = 4, result_text = ?2, goods_id = ?3, ended_ms = coalesce(ended_ms, ?4)"
                   " WHERE id = ?1 AND state != 2")
            .Bind(1, record_id)
            .Bind(2, std::string_view(text))
            .Bind(3, std::string_view(id))
            .Bind(4, now)
            .Run();
        return 0;
      },
      false, false);
}

}  // namespace qorvalin::history
