#include "pinduoduo/upload/upload_run.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <set>
#include <utility>

#include "json/json_doc.h"
#include "pinduoduo/store/goods_query.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/product_preparation.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/pumping_wait.h"
#include "platform/text_helpers.h"
#include "sessions/login_checks.h"

namespace qorvalin::pinduoduo {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::system_clock;

constexpr std::string_view kGoodsId = "goods_id";
constexpr std::string_view kNoAccessToken = "公共参数错误:access_token";
constexpr std::string_view kBadToken = "access_token或client_id错误";
constexpr std::string_view kTokenExpired = "access_token已过期";

// A delay past a day is a typing slip; a day still lets the seller stop it.
constexpr double kMaxDelaySeconds = 86400;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Swallows the reports when nobody listens, so the run needs no null checks.
class SilentObserver final : public UploadRunObserver {
 public:
  void ClearRows() override {}
  void AddRow(int, std::string_view) override {}
  void SetCell(int, ProgressColumn, std::string_view) override {}
  void SetCountdown(std::string_view) override {}
  void Uploaded(std::string_view) override {}
  void Finished() override {}
};

// Reports Finished() when the run leaves, whichever way it leaves.
class FinishOnExit {
 public:
  explicit FinishOnExit(UploadRunObserver& observer) : observer_(observer) {}
  ~FinishOnExit() { observer_.Finished(); }
  FinishOnExit(const FinishOnExit&) = delete;
  FinishOnExit& operator=(const FinishOnExit&) = delete;

 private:
  UploadRunObserver& observer_;
};

int Clamp(int value, int high) { return std::clamp(value, 0, high); }

class Run {
 public:
  explicit Run(const UploadRunOptions& options)
      : options_(options),
        observer_(options.observer != nullptr ? *options.observer : silent_),
        stop_(options.stop) {}

  void Go() {
    const std::vector<std::string> lines = platform::SplitLines(options_.pending_text);
    observer_.ClearRows();
    if (lines.empty() || stop_.stop_requested()) return;

    // Shop fields, once per run.
    UploadSettings settings = Settings();
    const std::string account = sessions::FetchPinduoduoUserInfo(store_cookie_, {.stop = stop_});
    if (stop_.stop_requested()) return;
    // Without a store id every listing would go out with an empty owner id and be
    // refused after all its pictures were moved: tell the seller at once instead.
    if (StoreId(account).empty()) {
      observer_.AddRow(1, lines.front());
      observer_.SetCell(1, ProgressColumn::Status, kStatusNoStore);
      return;
    }
    const std::string shop_fields = ShopFields(settings.listing_state_index, account);

    // The rows to send: every line, or those a continued run has left.
    std::set<int> rows;
    if (options_.continue_run == 0) {
      for (std::size_t i = 0; i < lines.size(); ++i) rows.insert(static_cast<int>(i) + 1);
    } else {
      for (int row : options_.rows)
        if (row >= 1 && static_cast<std::size_t>(row) <= lines.size()) rows.insert(row);
    }
    // Asked before any countdown: the seller may be gone when it ends.
    if (options_.already_uploaded == AlreadyUploaded::Ask) {
      AskSendAgain(rows, lines, settings.rules.custom_titles);
      if (stop_.stop_requested()) return;
    }

    if (settings.scheduled && !WaitForStartTime(settings)) return;
    // Earlier submissions without a known outcome are looked up first, so
    // that nothing the store already has is sent again.
    Reconcile(rows);
    if (stop_.stop_requested()) return;

    const FilterLists lists = LoadFilterLists(options_.config_root);
    UploadMemory memory = UploadMemory::Load(options_.data_folder);
    // Runs the program did not finish get their end first: the history then
    // holds one open run, this one.
    if (history::UploadHistory* history = options_.history.get())
      history->CloseAbandonedRuns({}, options_.continue_run);
    const RunRecord record(*this);
    // A history that cannot be written (a full disk) is no guard against
    // sending a product twice: nothing goes out.
    if (HistoryCannotBeWritten()) return;

    for (auto it = rows.begin(); it != rows.end(); ++it) {
      if (stop_.stop_requested()) return;
      const int row = *it;
      const Outcome outcome = Product(row, lines[static_cast<std::size_t>(row) - 1], shop_fields, lists, memory);
      if (outcome == Outcome::Stop) return;
      if (!halted_ && HistoryCannotBeWritten()) return;
      if (halted_) return;
      if (outcome == Outcome::Submitted && std::next(it) != rows.end() && !Delay()) return;
    }
  }

 private:
  enum class Outcome { Skipped, Submitted, Stop };

  UploadSettings Settings() const { return options_.settings ? options_.settings() : UploadSettings{}; }

  // The key of the product a pending line names; "" when it cannot be read.
  static std::string KeyOfLine(const std::string& line, bool custom_titles) {
    return ReadPendingProduct(line, custom_titles).key;
  }

  // Counts the rows whose products the history records as uploaded and asks
  // once whether to send them again; the keys of those the seller sends again.
  void AskSendAgain(const std::set<int>& rows, const std::vector<std::string>& lines, bool custom_titles) {
    history::UploadHistory* history = options_.history.get();
    if (history == nullptr || !options_.ask_send_again) return;
    std::set<std::string> uploaded;
    for (int row : rows) {
      if (stop_.stop_requested()) return;
      const std::string key = KeyOfLine(lines[static_cast<std::size_t>(row) - 1], custom_titles);
      if (!key.empty() && history->StandingOf(key).uploaded_ms) uploaded.insert(key);
    }
    if (uploaded.empty()) return;
    if (options_.ask_send_again(static_cast<int>(uploaded.size()), stop_)) send_again_ = std::move(uploaded);
  }

  bool SendAgain(const std::string& key) const {
    return options_.already_uploaded == AlreadyUploaded::SendAgain || send_again_.count(key) > 0;
  }

  // Stops the run before its next product, saying why (the whole sentence).
  void Halt(const std::string& reason) {
    if (halted_) return;
    halted_ = true;
    observer_.Halted(reason);
  }

  // True (and the run halted) when the history the run writes has stopped
  // taking writes for want of space or for an I/O error. A history that was
  // in use by another program, damaged or newer from the start is not
  // written at all, as before, and the upload memory still guards.
  bool HistoryCannotBeWritten() {
    history::UploadHistory* history = options_.history.get();
    if (history == nullptr) return false;
    const history::HistoryProblem problem = history->problem();
    if (problem != history::HistoryProblem::DiskFull && problem != history::HistoryProblem::Unavailable) return false;
    Halt(history->ProblemMessage());
    return true;
  }

  history::UploadHistory* History() const { return run_id_ != 0 ? options_.history.get() : nullptr; }

  // The run's record in the history, from its first product to its end (a
  // run the program did not survive keeps no end and is offered to continue).
  class RunRecord {
   public:
    explicit RunRecord(Run& run) : run_(run) {
      history::UploadHistory* history = run.options_.history.get();
      if (history == nullptr) return;
      if (run.options_.continue_run != 0) {
        history->ContinueRun(run.options_.continue_run);
        run.run_id_ = run.options_.continue_run;
      } else {
        run.run_id_ = history->BeginRun(run.options_.store, run.options_.pending_text);
      }
    }
    ~RunRecord() {
      if (history::UploadHistory* history = run_.History()) history->EndRun(run_.run_id_);
    }
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

   private:
    Run& run_;
  };

  void Reconcile(std::set<int>& rows) {
    history::UploadHistory* history = options_.history.get();
    if (history == nullptr) return;
    // Every store keeps a history file of its own: all its records are this store's.
    ReconcileReport report = ReconcileUnknown(*history, {.cookie = store_cookie_,
                                                         .store = {},
                                                         .data_folder = options_.data_folder,
                                                         .grace = options_.reconcile_grace,
                                                         .stop = stop_});
    // No unsettled record: the store was not asked, and there is nothing to say.
    if (!report.store_read || report.outcomes.empty()) return;
    // The run being continued sends its own products that the store does not
    // have; those of other runs go back to the seller.
    const auto own = [this](const ReconcileOutcome& outcome) {
      return outcome.verdict == ReconcileVerdict::NotListed && options_.continue_run != 0 &&
             outcome.record.run_id == options_.continue_run;
    };
    int found = 0, undecided = 0;
    for (const ReconcileOutcome& outcome : report.outcomes) {
      if (outcome.verdict == ReconcileVerdict::Found || outcome.verdict == ReconcileVerdict::ListedElsewhere) ++found;
      if (outcome.verdict == ReconcileVerdict::Undecided) ++undecided;
      if (own(outcome)) rows.insert(outcome.record.row);
    }
    std::erase_if(report.outcomes, own);
    observer_.Reconciled(found, report.OfferedLines(), undecided);
  }

  Clock::time_point Now() const { return options_.clock ? options_.clock() : Clock::now(); }

  bool Wait(milliseconds duration) {
    return options_.wait ? options_.wait(duration, stop_) : platform::PumpingWait(duration, stop_);
  }

  // Counts down to the chosen time of day, one label update a second; false when
  // stopped first.
  bool WaitForStartTime(const UploadSettings& settings) {
    const Clock::time_point start = ScheduledStart(Now(), settings.hour, settings.minute, settings.second);
    for (;;) {
      if (stop_.stop_requested()) return false;
      const Clock::time_point now = Now();
      if (now >= start) break;
      const auto remaining = std::chrono::duration_cast<milliseconds>(start - now);
      observer_.SetCountdown(CountdownText(remaining));
      // Sleep to the next whole second of the remaining time, so the label
      // changes on the second; the clock is read again after every tick, so a
      // changed system time still starts the run at the chosen time.
      milliseconds tick = remaining % std::chrono::seconds(1);
      if (tick.count() == 0) tick = std::chrono::seconds(1);
      if (!Wait(tick)) return false;
    }
    observer_.SetCountdown(kCountdownStarting);
    return true;
  }

  // The seller's pause between two submitted products, as set when the product
  // before it was read; false when stopped.
  bool Delay() {
    double seconds = delay_seconds_;
    if (!(seconds > 0)) return !stop_.stop_requested();
    seconds = std::min(seconds, kMaxDelaySeconds);
    return Wait(milliseconds(static_cast<long long>(std::llround(seconds * 1000))));
  }

  void Status(int row, std::string_view text) {
    observer_.SetCell(row, ProgressColumn::Status, text);
    ended_.status = text;
  }

  // Reports how the product left the run; returns what the run does next.
  Outcome End(ProductResult result, Outcome next) {
    ended_.result = result;
    ended_.elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - product_started_);
    observer_.ProductEnded(ended_);
    // A product stopped on its way was not sent: 中断, and the next run
    // (which skips what is already uploaded) sends it.
    if (history::UploadHistory* history = History()) {
      history->FinishProduct(run_id_, ended_.row,
                             {.state = RecordStateOf(result),
                              .result_text = result == ProductResult::Stopped
                                                 ? std::string(history::StateText(history::RecordState::Interrupted))
                                                 : ended_.status,
                              .goods_id = ended_.goods_id,
                              .goods_address = ended_.goods_address,
                              .elapsed_ms = ended_.elapsed.count()});
    }
    if (result == ProductResult::Uploaded || result == ProductResult::Unconfirmed) settled_here_[key_] = result;
    return next;
  }

  static history::RecordState RecordStateOf(ProductResult result) {
    switch (result) {
      case ProductResult::Uploaded: return history::RecordState::Succeeded;
      case ProductResult::Filtered: return history::RecordState::Skipped;
      case ProductResult::Unconfirmed: return history::RecordState::Unconfirmed;
      case ProductResult::Stopped: return history::RecordState::Interrupted;
      case ProductResult::Unreadable:
      case ProductResult::Failed: break;
    }
    return history::RecordState::Failed;
  }

  // What the store's history, and this run so far, hold against sending the
  // product now.
  HeldBack Held() {
    if (key_.empty()) return {};
    const auto here = settled_here_.find(key_);
    const std::int64_t now_ms =
        std::chrono::duration_cast<milliseconds>(Now().time_since_epoch()).count();
    // A product twice in one list goes out once, whatever was chosen.
    if (here != settled_here_.end() && here->second == ProductResult::Uploaded)
      return {.holding = Holding::AlreadyUploaded, .status = AlreadyUploadedText(now_ms)};
    history::ProductStanding standing;
    if (options_.history) standing = options_.history->StandingOf(key_);
    if (here != settled_here_.end() && here->second == ProductResult::Unconfirmed) standing.unsettled_since_ms = now_ms;
    return HeldBackBy(standing, SendAgain(key_), options_.reconcile_grace);
  }

  Outcome Product(int row, const std::string& line, const std::string& shop_fields, const FilterLists& lists,
                  UploadMemory& memory) {
    ended_ = ProductOutcome{};
    ended_.row = row;
    ended_.line = line;
    key_.clear();
    observer_.AddRow(row, line);
    Status(row, kStatusReading);
    const auto started = product_started_ = std::chrono::steady_clock::now();

    // The rules as the seller has them now: a change during the run applies from
    // the next product on.
    const UploadSettings settings = Settings();
    const ListingRules& rules = settings.rules;
    delay_seconds_ = settings.delay_seconds;
    // The product is read once: its document goes on to the listing body and
    // the submission.
    PreparedProduct prepared = ReadPendingProduct(line, rules.custom_titles);
    const CollectedProduct& product = prepared.product;
    key_ = prepared.key;
    ended_.title = product.title;
    ended_.price = product.sale_price;
    if (history::UploadHistory* history = History()) {
      history->SetRunPosition(run_id_, row);
      history->AddProduct(run_id_, row,
                          {.data_file = line, .title = product.title, .price = product.sale_price, .product_key = key_});
    }
    observer_.SetCell(row, ProgressColumn::Title, product.title);
    observer_.SetCell(row, ProgressColumn::Price, product.sale_price);
    if (const std::string unreadable = UnreadableStatus(prepared); !unreadable.empty()) {
      Status(row, unreadable);
      return End(ProductResult::Unreadable, Outcome::Skipped);
    }
    // Never twice without asking, and never while an earlier submission of it
    // is still undecided.
    const bool again = !key_.empty() && SendAgain(key_);
    const ProductGate gate = PassGate(prepared, rules, lists, memory, again, [this] { return Held(); });
    if (gate.held.holding != Holding::None) {
      Status(row, gate.held.status);
      return End(ProductResult::Filtered, Outcome::Skipped);
    }
    Status(row, gate.verdict.status);
    if (gate.verdict.skip) return End(ProductResult::Filtered, Outcome::Skipped);

    const SentFields sent = BuildPreparedListing(prepared, gate.verdict, rules);
    ended_.title = sent.title;
    ended_.price = sent.sale_price;
    observer_.SetCell(row, ProgressColumn::Title, sent.title);
    observer_.SetCell(row, ProgressColumn::Price, sent.sale_price);
    if (stop_.stop_requested()) return End(ProductResult::Stopped, Outcome::Stop);

    // Written ahead, before each submission request goes out: a program that
    // ends while the request is on its way leaves the product "submitting",
    // to be looked up in the store, never sent blindly again.
    history::SubmitMark mark = history::SubmitMark::NotWritten;
    bool mark_failed = false;
    const SubmitResult submitted =
        SubmitListing(store_cookie_, prepared.doc, shop_fields,
                      {.on_stage = [&](std::string_view stage) { Status(row, stage); },
                       .pictures_at_once = settings.pictures_at_once,
                       .processing = &options_.processing,
                       .picture_cache = options_.picture_cache.get(),
                       .before_submit =
                           [&](std::string_view) {
                             history::UploadHistory* history = History();
                             if (history == nullptr) return true;
                             mark = history->MarkSubmitting(run_id_, row, sent.title, sent.sale_price);
                             // Not written: the history no longer takes
                             // writes, and a submission it does not know of
                             // could be sent again later.
                             mark_failed = mark == history::SubmitMark::NotWritten;
                             return mark == history::SubmitMark::Written;
                           },
                       .stop = stop_});
    if (mark == history::SubmitMark::AlreadyUploaded) {
      // Another run already listed it: shown as what it is, not sent twice.
      Status(row, kStatusUploaded);
      Remember(memory, product);
      return End(ProductResult::Uploaded, Outcome::Skipped);
    }
    if (mark_failed) {
      if (!HistoryCannotBeWritten()) Halt("上传记录没有写入" + std::string(kHaltedSuffix));
      return End(ProductResult::Stopped, Outcome::Stop);
    }
    // A stop before the submission went out abandons the product where it
    // was: its row keeps its last stage. One that went out is shown and, when
    // it succeeded, remembered, and the stop then ends the run.
    if (submitted.kind == SubmitAnswer::NotSent && stop_.stop_requested())
      return End(ProductResult::Stopped, Outcome::Stop);

    ProductResult ends_as = ProductResult::Failed;
    if (submitted.kind == SubmitAnswer::Lost) {
      Status(row, kStatusUnconfirmed);
      ends_as = ProductResult::Unconfirmed;
    } else {
      const AnswerVerdict result = InterpretAnswer(submitted.answer);
      Status(row, result.status);
      if (result.stops) return End(ProductResult::Failed, Outcome::Stop);
      if (result.status == kStatusUploaded) {
        ended_.goods_id = GoodsIdOf(submitted.answer);
        ended_.goods_address = GoodsPageAddress(ended_.goods_id);
        observer_.SetCell(row, ProgressColumn::Result, ended_.goods_address);
        // Remembered whether or not the duplicate filter is on now, so that ticking
        // it later still knows this product.
        Remember(memory, product);
        if (settings.remove_uploaded) observer_.Uploaded(line);
        ends_as = ProductResult::Uploaded;
      }
    }
    const auto elapsed =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    observer_.SetCell(row, ProgressColumn::Elapsed, ElapsedText(elapsed));
    return End(ends_as, stop_.stop_requested() ? Outcome::Stop : Outcome::Submitted);
  }

  // Remembers an uploaded product; a memory that cannot be written halts the
  // run before its next product.
  void Remember(UploadMemory& memory, const CollectedProduct& product) {
    if (!memory.Remember(UploadKey(product))) Halt(memory.Problem() + std::string(kHaltedSuffix));
  }

  const UploadRunOptions& options_;
  SilentObserver silent_;
  UploadRunObserver& observer_;
  std::stop_token stop_;
  // StoreCookie: the answers of the back-office fold their cookies into it, and
  // the next product sends them along.
  std::string store_cookie_ = options_.store_cookie;
  double delay_seconds_ = 0;
  std::int64_t run_id_ = 0;  // the run's history record; 0: none written
  bool halted_ = false;
  std::string key_;  // the product under way (UploadKey); "" when unread
  // How products ended in this run, by key: the history's reader may not
  // have seen the last records yet.
  std::map<std::string, ProductResult> settled_here_;
  std::set<std::string> send_again_;  // keys the seller chose to send again
  // The product under way, as its record will say.
  ProductOutcome ended_;
  std::chrono::steady_clock::time_point product_started_;
};

}  // namespace

void UploadRun(const UploadRunOptions& options) {
  SilentObserver silent;
  UploadRunObserver& observer = options.observer != nullptr ? *options.observer : silent;
  FinishOnExit finish(observer);
  // Each product is read into a document and freed before the next: the run
  // keeps that memory for the next product instead of faulting it in anew.
  const json::NodePool documents;
  try {
    Run(options).Go();
  } catch (...) {
    // A run thread must never take the program down (an exception leaving a
    // thread ends the process); the window learns of the end through Finished().
  }
}

AnswerVerdict InterpretAnswer(std::string_view answer) {
  if (Contains(answer, kGoodsId)) return {std::string(kStatusUploaded), false};
  if (Contains(answer, kNoAccessToken)) return {std::string(kStatusAuthoriseFirst), true};
  const std::string error = platform::TextBetween(answer, "\"error_msg\":\"", "\"");
  if (!error.empty()) {
    if (error == kBadToken) return {std::string(kStatusNotAuthorised), true};
    if (Contains(answer, kTokenExpired)) return {std::string(kStatusExpired), true};
    return {error, false};
  }
  if (answer.empty()) return {std::string(kStatusUploadError), false};
  return {std::string(answer), false};
}

std::string GoodsIdOf(std::string_view answer) {
  constexpr std::string_view kMember = "\"goods_id\"";
  std::size_t at = answer.find(kMember);
  if (at == std::string_view::npos) return {};
  at += kMember.size();
  while (at < answer.size() && (answer[at] == ' ' || answer[at] == ':' || answer[at] == '"')) ++at;
  std::size_t end = at;
  while (end < answer.size() && answer[end] >= '0' && answer[end] <= '9') ++end;
  return std::string(answer.substr(at, end - at));
}

std::string AlreadyUploadedText(std::int64_t uploaded_ms) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(uploaded_ms, Qt::LocalTime);
  return std::string(kStatusAlreadyUploaded) + when.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + ")";
}

std::string AwaitingStoreText(std::int64_t submitted_ms, milliseconds grace) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(submitted_ms + grace.count(), Qt::LocalTime);
  return std::string(kStatusAwaitingStore) + "(" + when.toString(QStringLiteral("MM-dd HH:mm")).toStdString() +
         " 后可确定),暂不上传";
}

std::string ElapsedText(milliseconds elapsed) {
  return FormatNumber(static_cast<double>(elapsed.count()) / 1000.0) + "秒";
}

Clock::time_point ScheduledStart(Clock::time_point now, int hour, int minute, int second) {
  const auto now_ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::LocalTime);
  const QTime at(Clamp(hour, 23), Clamp(minute, 59), Clamp(second, 59));
  QDateTime start(local.date(), at, Qt::LocalTime);
  // The chosen time names a whole second: a clock anywhere inside that second
  // has reached it (compared to the millisecond, .001 past it was already
  // "passed" and the run waited a day).
  const QDateTime this_second = local.addMSecs(-(now_ms % 1000 + 1000) % 1000);
  if (start < this_second) start = QDateTime(local.date().addDays(1), at, Qt::LocalTime);
  return Clock::time_point(milliseconds(start.toMSecsSinceEpoch()));
}

std::string CountdownText(milliseconds remaining) {
  long long seconds = remaining.count() <= 0 ? 0 : (remaining.count() + 999) / 1000;
  char text[48];
  std::snprintf(text, sizeof text, " %02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return std::string(kCountdownRunning) + text;
}

}  // namespace qorvalin::pinduoduo
