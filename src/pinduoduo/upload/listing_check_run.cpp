/*
 * Runs the check over the pending lines in order on one thread, then confirms that every main
 * picture a sendable row needs really is a picture. Later lines of a product already being sent
 * become filtered. Each row is reported through on_row and then asked for its pictures: cached and
 * non-http addresses are answered at once, while the rest are queued and fetched through a
 * RequestSet, at most at_once_ at a time. As transfers finish, Pump records each address once and
 * counts down the rows waiting on it. A row whose count reaches zero is settled and reported
 * again, becoming CannotSend if any of its pictures is not one.
 */
#include "pinduoduo/upload/listing_check_run.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

#include "json/json_value.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/picture.h"
#include "platform/text_helpers.h"
#include "web/request_set.h"

namespace qorvalin::pinduoduo {
namespace {

// Bytes are a picture when their measured width is positive; empty bytes never are.
bool IsPicture(std::string_view bytes) { return !bytes.empty() && platform::MeasurePicture(bytes).width > 0; }

class CheckRun {
 public:
  // With the clamp, 0 or a negative value still allows one transfer, and a larger value allows no
  // more than the default.
  explicit CheckRun(const ListingCheckOptions& options)
      : options_(options), at_once_(static_cast<std::size_t>(std::clamp(options.pictures_at_once, 1, kDefaultPicturesAtOnce))) {}

  std::vector<ProductCheck> Go() {
    rows_.reserve(options_.lines.size());
    // The stop request is checked before each line, so a stopped run returns only the rows checked
    // so far.
    for (std::size_t i = 0; i < options_.lines.size() && !options_.stop.stop_requested(); ++i) {
      rows_.push_back(options_.checker->Check(static_cast<int>(i) + 1, options_.lines[i]));
      const std::size_t index = rows_.size() - 1;
      OncePerList(rows_[index]);
      // Without fetching, every row is settled before it is reported, so Ask never runs.
      if (!options_.fetch_pictures) rows_[index].settled = true;
      Report(index);
      if (!rows_[index].settled) Ask(index);
      // The transfers go on between products.
      if (!queue_.empty() || set_.running() > 0) Pump(std::chrono::milliseconds(0));
    }
    while (!options_.stop.stop_requested() && (!queue_.empty() || set_.running() > 0)) Pump(std::chrono::seconds(1));
    return std::move(rows_);
  }

 private:
  // The run sends a product once per list: a later line of the same product
  // is skipped once the first is uploaded.
  void OncePerList(ProductCheck& check) {
    if (check.verdict != CheckVerdict::Send || check.key.empty()) return;
    const auto [first, added] = first_row_.emplace(check.key, check.row);
    if (added) return;
    check.verdict = CheckVerdict::Filtered;
    check.reason = platform::ReplaceAll(kCheckSameProduct, "%1", std::to_string(first->second));
    check.picture_addresses.clear();
    check.settled = true;
  }

  void Report(std::size_t index) {
    if (options_.on_row) options_.on_row(rows_[index]);
  }

  // Each main picture once: known, on its way, found kept, read from disk, or
  // queued for fetching.
  void Ask(std::size_t index) {
    int waiting = 0;
    for (const std::string& address : rows_[index].picture_addresses) {
      // Each address is resolved at most once for the whole run. Touching waiters_[address]
      // creates its entry, which marks the address as on its way for later rows.
      if (!known_.contains(address) && !waiters_.contains(address)) {
        if (const PictureCache::Bytes kept = options_.cache ? options_.cache->Find(address) : nullptr) {
          known_[address] = IsPicture(*kept);
        } else if (!address.starts_with("http")) {
          known_[address] = IsPicture(FetchPictureBytes(address, options_.stop));
        } else {
          queue_.push_back(address);
          waiters_[address];
        }
      }
      // A known address adds nothing to the count, and a bad one is recorded against this row; an
      // address on its way adds this row to its waiters.
      if (auto known = known_.find(address); known != known_.end()) {
        if (!known->second) Unreadable(index, address);
        continue;
      }
      waiters_[address].push_back(index);
      ++waiting;
    }
    waiting_[index] = waiting;
    // When every picture is already known, the row settles at once and is reported a second time.
    if (waiting == 0) Settle(index);
  }

  void Unreadable(std::size_t index, const std::string& address) {
    // Only the row's first unreadable address is kept.
    if (bad_.contains(index)) return;
    bad_[index] = address;
  }

  void Settle(std::size_t index) {
    ProductCheck& row = rows_[index];
    row.settled = true;
    if (auto bad = bad_.find(index); bad != bad_.end()) {
      row.verdict = CheckVerdict::CannotSend;
      row.reason = std::string(kCheckBadPicture) + bad->second;
    }
    Report(index);
  }

  void Pump(std::chrono::milliseconds wait) {
    // Starts queued fetches only up to at_once_ running transfers.
    while (set_.running() < at_once_ && !queue_.empty()) {
      const std::string address = std::move(queue_.front());
      queue_.pop_front();
      tickets_[set_.StartObjectFetch(address, PictureDownloadRequest(options_.fetch_deadline, options_.stop))] = address;
    }
    for (const web::RequestSet::Ticket ticket : set_.Wait(wait, options_.stop)) {
      const std::string address = std::move(tickets_[ticket]);
      tickets_.erase(ticket);
      std::string bytes = set_.TakeObjectFetch(ticket).body;
      const bool picture = IsPicture(bytes);
      if (picture && options_.cache) options_.cache->Put(address, std::move(bytes));
      known_[address] = picture;
      // The waiters are moved out before the erase. Each row's addresses are distinct, so each row
      // appears once and its count drops by one per address.
      std::vector<std::size_t> rows = std::move(waiters_[address]);
      waiters_.erase(address);
      for (std::size_t index : rows) {
        if (!picture) Unreadable(index, address);
        if (--waiting_[index] == 0) Settle(index);
      }
    }
  }

  const ListingCheckOptions& options_;
  const std::size_t at_once_;
  std::vector<ProductCheck> rows_;
  std::map<std::string, int> first_row_;  // product key -> the first line that sends it
  std::unordered_map<std::string, bool> known_;  // address -> is a picture
  std::unordered_map<std::string, std::vector<std::size_t>> waiters_;  // address on its way -> rows
  std::map<std::size_t, int> waiting_;                                 // row -> pictures still on their way
  std::map<std::size_t, std::string> bad_;                             // row -> its first unreadable picture
  std::deque<std::string> queue_;
  std::map<web::RequestSet::Ticket, std::string> tickets_;
  web::RequestSet set_;  // last: transfers still running are abandoned first
};

}  // namespace

std::vector<ProductCheck> RunListingCheck(const ListingCheckOptions& options) {
  if (!options.checker) return {};
  // Document after document on this thread, as in the run.
  const json::NodePool documents;
  return CheckRun(options).Go();
}

}  // namespace qorvalin::pinduoduo
