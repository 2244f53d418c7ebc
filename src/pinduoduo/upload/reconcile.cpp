/*
 * Settles the history records whose submission outcome is unknown by matching them, on title and
 * creation time, against the store's goods list. ReconcileUnknown takes the unsettled records and
 * pages the newest-first goods list back past the earliest submission. It hands the goods to
 * MatchSubmissions, which decides from its arguments alone, clock included. It then writes each
 * Found, NotListed or ListedElsewhere verdict into the history, remembers found products in the
 * upload memory, and flushes. Undecided records are left untouched.
 */
#include "pinduoduo/upload/reconcile.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/upload_run.h"
#include "platform/pumping_wait.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

std::int64_t SubmittedMs(const history::UploadRecord& record) {
  // A record without a submission time is dated by when its upload started.
  return record.submitted_ms.value_or(record.started_ms);
}

bool SameTitle(const history::UploadRecord& record, std::string_view goods_title) {
  const std::string_view listed = platform::TrimBlanks(goods_title);
  const std::string_view sent = platform::TrimBlanks(record.title);
  // A record with a blank title never claims goods.
  if (sent.empty()) return false;
  // The marketplace keeps only kTitleByteLimit bytes of a title, so the listed title may equal the
  // sent title cut to that length.
  return listed == sent || listed == platform::TrimBlanks(TruncateToBytes(record.title, kTitleByteLimit));
}

// The product behind a pending-list line, for the upload memory: the line as a
// path, or its part before "$$" (a custom title).
std::optional<CollectedProduct> ProductOf(const std::string& line) {
  std::string json = ReadCollectedFile(line);
  // The whole line is tried as a path first; only if that reads nothing is it split at a custom
  // title.
  if (json.empty()) json = ReadCollectedFile(SplitPendingLine(line, true).path);
  if (json.empty()) return std::nullopt;
  CollectedProduct product = ReadCollectedProduct(json);
  // Nothing to key on: no memory entry is made.
  if (product.item_id.empty() && product.source_name.empty()) return std::nullopt;
  return product;
}

std::int64_t SystemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::vector<ReconcileOutcome> MatchSubmissions(const std::vector<history::UploadRecord>& records,
                                               const std::vector<StoreGoods>& goods,
                                               const std::set<std::string>& known_goods_ids, bool list_complete,
                                               std::int64_t now_ms, std::chrono::milliseconds grace) {
  std::vector<ReconcileOutcome> outcomes;
  // Each record gets an outcome at the same index, Undecided until decided below.
  for (const history::UploadRecord& r : records) outcomes.push_back({.record = r});
  // The latest submission first, each taking the latest goods item created
  // after it: goods created before a submission (beyond the clock allowance)
  // were made by an older one, so an older submission of the same title can
  // never take what a newer one created.
  std::vector<std::size_t> order(outcomes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return SubmittedMs(records[a]) > SubmittedMs(records[b]); });
  // Goods already held by settled records start as taken, so they are never Found again, only seen
  // as ListedElsewhere.
  std::set<std::string> taken = known_goods_ids;
  for (std::size_t i : order) {
    ReconcileOutcome& outcome = outcomes[i];
    // The cutoff is in seconds. For example, a submission at 600,000 ms less the 120,000 ms skew
    // gives 480 s, and goods created before 480 s are skipped.
    const std::int64_t since = (SubmittedMs(outcome.record) - kClockSkew.count()) / 1000;
    const StoreGoods* best = nullptr;
    const StoreGoods* elsewhere = nullptr;
    for (const StoreGoods& g : goods) {
      // Goods without an id or a creation time can never match.
      if (g.id.empty() || !g.created_seconds || *g.created_seconds < since) continue;
      if (!SameTitle(outcome.record, g.title)) continue;
      if (taken.count(g.id) == 0) {
        if (best == nullptr || *g.created_seconds > *best->created_seconds) best = &g;
      } else if (known_goods_ids.count(g.id) > 0 && elsewhere == nullptr) {
        elsewhere = &g;
      }
    }
    if (best != nullptr) {
      // Marked taken so that older submissions of the same title cannot claim it.
      taken.insert(best->id);
      outcome.verdict = ReconcileVerdict::Found;
      outcome.goods_id = best->id;
      outcome.goods_address = best->address;
    } else if (elsewhere != nullptr) {
      // A later upload of the same product went through: offering this one
      // again would list it twice.
      outcome.verdict = ReconcileVerdict::ListedElsewhere;
      outcome.goods_id = elsewhere->id;
      outcome.goods_address = elsewhere->address;
    } else if (list_complete && now_ms - SubmittedMs(outcome.record) >= grace.count()) {
      outcome.verdict = ReconcileVerdict::NotListed;
    }
  }
  return outcomes;
}

std::vector<std::string> ReconcileReport::OfferedLines() const {
  std::vector<std::string> lines;
  for (const ReconcileOutcome& o : outcomes)
    if (o.verdict == ReconcileVerdict::NotListed && !o.record.data_file.empty()) lines.push_back(o.record.data_file);
  return lines;
}

ReconcileReport ReconcileUnknown(history::UploadHistory& history, const ReconcileOptions& options) {
  ReconcileReport report;
  const std::vector<history::UploadRecord> records = history.UnsettledRecords(options.store);
  if (records.empty()) {
    // With nothing to settle, no request is made and the store counts as read.
    report.store_read = true;
    return report;
  }
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const history::UploadRecord& r : records) earliest = std::min(earliest, SubmittedMs(r));
  // The same skew allowance as in MatchSubmissions, so every goods item that could match the
  // earliest record is read.
  const std::int64_t oldest_wanted = (earliest - kClockSkew.count()) / 1000;

  // The goods list is newest first: read until a page reaches goods older than
  // the earliest submission, or the list ends.
  std::vector<StoreGoods> goods;
  bool complete = false;
  for (int page = 1; page <= options.max_pages && !options.stop.stop_requested(); ++page) {
    // A false wait ends the reading with `complete` still false.
    if (page > 1 && !platform::PumpingWait(options.page_pause, options.stop)) break;
    std::vector<StoreGoods> items;
    bool is_list = false;
    QueryGoodsPage(options.cookie, {.sale_state = 0, .page = page}, items, options.stop, &is_list);
    // An answer that is not a goods list ends the reading. The list stays incomplete, so no record
    // can become NotListed.
    if (!is_list) break;
    report.store_read = true;
    // An empty page means the list has ended, so everything was read.
    if (items.empty()) {
      complete = true;
      break;
    }
    const bool reached = std::any_of(items.begin(), items.end(), [&](const StoreGoods& g) {
      return g.created_seconds && *g.created_seconds < oldest_wanted;
    });
    // The page that reaches old goods is still kept, since its newer items may match.
    goods.insert(goods.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    if (reached) {
      complete = true;
      break;
    }
  }
  // With no page read, or a stop requested even after some pages, every record is returned
  // Undecided and `store_read` is false.
  if (!report.store_read || options.stop.stop_requested()) {
    for (const history::UploadRecord& r : records) report.outcomes.push_back({.record = r});
    report.store_read = false;
    return report;
  }

  // An injected clock lets the grace check run against a fixed time.
  const std::int64_t now = options.clock_ms ? options.clock_ms() : SystemNowMs();
  report.outcomes = MatchSubmissions(records, goods, history.KnownGoodsIds(options.store), complete, now, options.grace);
  std::optional<UploadMemory> memory;
  if (!options.data_folder.empty()) memory = UploadMemory::Load(options.data_folder);
  for (const ReconcileOutcome& o : report.outcomes) {
    if (o.verdict == ReconcileVerdict::Found) {
      history.SettleFound(o.record.id, kStatusUploaded, o.goods_id, o.goods_address);
      if (memory)
        if (std::optional<CollectedProduct> product = ProductOf(o.record.data_file)) memory->Remember(UploadKey(*product));
    } else if (o.verdict == ReconcileVerdict::NotListed) {
      history.OfferAgain(o.record.id, kReconcileNotListed);
    } else if (o.verdict == ReconcileVerdict::ListedElsewhere) {
      history.SettleListedElsewhere(o.record.id, kReconcileListedElsewhere, o.goods_id);
    }
  }
  // Written once after all verdicts, not per record.
  history.Flush();
  return report;
}

}  // namespace qorvalin::pinduoduo
