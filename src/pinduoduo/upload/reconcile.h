#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "history/upload_history.h"
#include "pinduoduo/store/goods_query.h"
#include "pinduoduo/upload/submit_listing.h"

// Settling the products whose submission went out but whose outcome is not
// known: left "submitting" by a program that ended during the request, or
// "结果未确认" because no answer came back. The store's goods list says what
// the marketplace created; such a product is never simply sent again.
namespace qorvalin::pinduoduo {

// The record's text when the store does not list the product: it may be sent again.
inline constexpr std::string_view kReconcileNotListed = "店铺中未找到该商品,可重新上传";
// The record's text when the store has the product from another upload (a
// record already marked 上传成功 holds its goods).
inline constexpr std::string_view kReconcileListedElsewhere = "店铺中已有该商品(另一次上传成功)";

// How long after a submission began the store surely lists what it created:
// the request may have been on its way, up to its own deadline, when the
// program ended, and the store takes a moment more to list a new product.
inline constexpr std::chrono::milliseconds kListingGrace = std::chrono::seconds(kSubmitTimeoutSeconds + 300);
// The store's creation times and this machine's clock may differ this much.
inline constexpr std::chrono::milliseconds kClockSkew = std::chrono::minutes(2);

enum class ReconcileVerdict {
  Found,      // the store lists it: "上传成功" with its goods id and address
  NotListed,  // the store had time to list it and does not: offered for upload again
  Undecided,  // too early to tell, or the goods list could not be read whole: left as it is
  // Nothing new of it in the store, but goods of its title created since its
  // submission belong to a record already marked 上传成功: the product is
  // in the store, and is not offered again (skipped).
  ListedElsewhere,
};

struct ReconcileOutcome {
  history::UploadRecord record;
  ReconcileVerdict verdict = ReconcileVerdict::Undecided;
  std::string goods_id = {};
  std::string goods_address = {};
};

// Which records the goods list shows. A record matches a goods item of the same
// title (as sent, or cut to what the marketplace keeps) created after its
// submission began (less kClockSkew) whose id no other record holds; each goods
// item settles one record at most (the latest submission takes the latest goods
// item after it, then the one before, and so on). A record without a match
// whose title matches such goods held by a 上传成功 record (`known_goods_ids`)
// is ListedElsewhere. A record
// without a match is NotListed only when `list_complete` (the list was read back
// past the earliest submission) and `grace` has passed since it was submitted.
std::vector<ReconcileOutcome> MatchSubmissions(const std::vector<history::UploadRecord>& records,
                                               const std::vector<StoreGoods>& goods,
                                               const std::set<std::string>& known_goods_ids, bool list_complete,
                                               std::int64_t now_ms,
                                               std::chrono::milliseconds grace = kListingGrace);

struct ReconcileOptions {
  std::string cookie = {};  // the store session (the store-login browser's cookie text)
  std::string store = {};   // the records of this store; "" = every store
  // The upload memory's folder: a product found in the store is remembered
  // there, so the duplicate filter knows it. Empty: not remembered.
  std::filesystem::path data_folder = {};
  std::chrono::milliseconds page_pause = std::chrono::seconds(3);  // between two goods pages
  int max_pages = 20;                                              // of 100 goods each
  std::chrono::milliseconds grace = kListingGrace;
  std::function<std::int64_t()> clock_ms = {};  // Unix ms now; empty = the system clock
  std::stop_token stop = {};
};

struct ReconcileReport {
  bool store_read = false;  // false: no goods list came back; nothing was decided
  std::vector<ReconcileOutcome> outcomes;
  // The data files of the NotListed records, to put back into the pending list.
  std::vector<std::string> OfferedLines() const;
};

// Looks the unsettled records of the history up in the store's goods list
// (newest first, page by page until the goods are older than the earliest
// submission) and writes what was decided into the history. Call it off the
// window thread: it asks the back-office.
ReconcileReport ReconcileUnknown(history::UploadHistory& history, const ReconcileOptions& options);

}  // namespace qorvalin::pinduoduo
