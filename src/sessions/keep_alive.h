#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sessions/cookie_files.h"
#include "web/endpoints.h"

// Keeps the stored marketplace sessions alive: every few minutes each stored
// cookie visits a back-office page and the refreshed cookie goes back into its
// file (the three marketplaces, then each Pinduoduo store's session); then the
// net-disk listing is touched and the heartbeat files written.
namespace qorvalin::sessions {

// Period of the main window's keep-alive timer.
inline constexpr int kKeepAliveIntervalMs = 180000;

// The account name the net-disk listing is asked for (with an empty password).
inline constexpr std::string_view kNetDiskAccount = "zoqwibmet";

struct KeepAliveRow {
  Marketplace marketplace;
  std::string url;
  std::string_view user_agent;  // the whole extra header text
};

// The three rows in the order the tick visits them.
std::vector<KeepAliveRow> KeepAliveRows(const web::Endpoints& endpoints);

// The page every store session visits: the merchant back-office's home page.
std::string StoreKeepAliveUrl(const web::Endpoints& endpoints);

// The net-disk listing address; "" when no net-disk host is configured.
std::string NetDiskUrl(const web::Endpoints& endpoints);

enum class RowOutcome {
  Skipped,    // no file or an empty one
  Refreshed,  // the request ran (answered or not) and the folded cookie was written
  Kept,       // the file was left as it was (see KeepAliveTick)
};

struct KeepAliveReport {
  std::vector<RowOutcome> rows;    // one per row, in order
  std::vector<RowOutcome> stores;  // one per store of the list, in order
  bool netdisk_sent = false;
  bool heartbeat_written = false;
};

struct KeepAliveOptions {
  SessionFolders folders;
  const web::Endpoints* endpoints = nullptr;  // nullptr = the table in force
  std::stop_token stop = {};                  // ends the tick between (or inside) requests
};

// One tick, start to end, on the calling thread. A cookie file is rewritten only
// when rewriting loses nothing: a file whose bytes are not all GBK characters,
// or one that another program rewrote while the request ran, is kept as it is.
KeepAliveReport KeepAliveTick(const KeepAliveOptions& options);

// Runs ticks on a thread of their own so the window never waits for the
// marketplaces; a tick that comes while the last one still runs is skipped, so
// two ticks never overlap and each keeps its order of requests and writes.
class KeepAliveRunner {
 public:
  explicit KeepAliveRunner(SessionFolders folders);
  ~KeepAliveRunner();  // stops a running tick and waits for it
  KeepAliveRunner(const KeepAliveRunner&) = delete;
  KeepAliveRunner& operator=(const KeepAliveRunner&) = delete;

  // Starts a tick; false (and nothing started) while the previous one runs.
  // `done` runs on the tick's thread when it ends.
  bool Start(std::function<void(const KeepAliveReport&)> done = {});
  bool Running() const { return running_.load(); }
  // Waits for the running tick, if any, to end.
  void Wait();

 private:
  SessionFolders folders_;
  std::atomic<bool> running_{false};
  std::jthread worker_;
};

}  // namespace qorvalin::sessions
