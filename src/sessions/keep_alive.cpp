/*
 * Runs the keep-alive pass. Each marketplace row and each store cookie file sends its cookie to a
 * back-office page, folds the returned cookies in, and writes the result back only when nothing
 * would be lost. The net-disk listing is then requested and the heartbeat written. KeepAliveRunner
 * runs that pass on a jthread and uses an atomic flag so that a Start during a running pass is
 * refused. The stop token is checked between steps, so a stopped pass returns a report of only the
 * steps it finished.
 */
#include "sessions/keep_alive.h"

#include <system_error>

#include "appfiles/state_files.h"
#include "platform/file_io.h"
#include "sessions/stores.h"
#include "sessions/user_agents.h"
#include "web/cookie_text.h"
#include "web/http_fetch.h"

namespace qorvalin::sessions {
namespace {

// The file's time and size, taken before and after the request to spot a rewrite by another
// program.
struct FileStamp {
  std::filesystem::file_time_type time{};
  std::uintmax_t size = 0;
  bool exists = false;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& path) {
  std::error_code ec;
  FileStamp stamp;
  stamp.time = std::filesystem::last_write_time(path, ec);
  // A missing file keeps size zero and exists false, so two misses compare equal.
  if (ec) return stamp;
  stamp.size = std::filesystem::file_size(path, ec);
  stamp.exists = !ec;
  return stamp;
}

RowOutcome RefreshFile(const std::filesystem::path& path, const std::string& url, std::string_view user_agent,
                       const KeepAliveOptions& options) {
  const FileStamp before = StampOf(path);
  // The raw bytes are kept too, because a rewrite with the same time and size would pass the stamp
  // check.
  const auto before_bytes = platform::ReadWholeFile(path);
  const CookieFile file = ReadCookieFile(path);
  // A missing or empty file sends no request.
  if (file.text.empty()) return RowOutcome::Skipped;

  auto answer = web::HttpFetch(url, {.method = web::HttpMethod::Get,
                                     .cookie = file.text,
                                     .headers = std::string(user_agent),
                                     .stop = options.stop});
  // A failed request still folds and writes the stored cookie back.
  std::string cookie = answer.cookie.value_or(file.text);
  // Cookies set by the answer are merged into the text that will be written.
  web::CookieUpdate(cookie, answer.returned_cookie);

  // Writing back must not destroy what we did not read faithfully, nor a
  // fresher login another program saved while the request ran.
  if (!file.round_trips) return RowOutcome::Kept;
  // Either check failing means another program saved the file during the request, and its content
  // wins.
  if (StampOf(path) != before || platform::ReadWholeFile(path) != before_bytes) return RowOutcome::Kept;
  return WriteCookieFile(path, cookie) ? RowOutcome::Refreshed : RowOutcome::Kept;
}

}  // namespace

std::vector<KeepAliveRow> KeepAliveRows(const web::Endpoints& endpoints) {
  return {
      {Marketplace::Taobao, "https://" + endpoints.taobao_item_manager_host + "/taobao/manager/render.htm?tab=on_sale",
       kDesktopUserAgent},
      {Marketplace::Alibaba1688, "https://" + endpoints.alibaba_trade_host + "/order/buyer_order_list.htm?",
       kDesktopUserAgent},
      {Marketplace::Weidian, "https://" + endpoints.weidian_main_host + "/user/order-new/list.php?", kMobileUserAgent},
  };
}

std::string StoreKeepAliveUrl(const web::Endpoints& endpoints) {
  return "https://" + endpoints.pinduoduo_merchant_host + "/home/";
}

std::string NetDiskUrl(const web::Endpoints& endpoints) {
  if (endpoints.netdisk_host.empty()) return "";
  // The listing service speaks plain HTTP only; nothing secret travels (empty password).
  return "http://" + endpoints.netdisk_host + "/f_ht/ajcx/ml.aspx?cz=ml_dq&_dlmc=" + std::string(kNetDiskAccount) +
         "&_dlmm=";
}

KeepAliveReport KeepAliveTick(const KeepAliveOptions& options) {
  // KeepAliveRunner never sets endpoints, so its ticks always use the table in force.
  const web::Endpoints& endpoints = options.endpoints != nullptr ? *options.endpoints : web::GetEndpoints();
  KeepAliveReport report;
  for (const auto& row : KeepAliveRows(endpoints)) {
    if (options.stop.stop_requested()) return report;
    report.rows.push_back(
        RefreshFile(CookieFilePath(options.folders.config_root, row.marketplace), row.url, row.user_agent, options));
  }
  // Each store's own session, so a run started without a window finds it alive.
  if (!options.folders.settings_folder.empty()) {
    const std::string url = StoreKeepAliveUrl(endpoints);
    for (const auto& file : StoreCookieFiles(options.folders.config_root, options.folders.settings_folder)) {
      if (options.stop.stop_requested()) return report;
      report.stores.push_back(RefreshFile(file, url, kDesktopUserAgent, options));
    }
  }
  if (options.stop.stop_requested()) return report;
  if (const std::string url = NetDiskUrl(endpoints); !url.empty()) {
    web::HttpFetch(url, {.method = web::HttpMethod::Get, .stop = options.stop});
    // Set once the request is made, whatever its answer; the reply is not read.
    report.netdisk_sent = true;
  }
  if (options.stop.stop_requested()) return report;
  report.heartbeat_written = appfiles::WriteHeartbeat(options.folders.data_folder, options.folders.config_root);
  return report;
}

KeepAliveRunner::KeepAliveRunner(SessionFolders folders) : folders_(std::move(folders)) {}

// request_stop reaches the token the tick checks between steps and passes into each request, so
// the join does not wait for a full pass.
KeepAliveRunner::~KeepAliveRunner() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

bool KeepAliveRunner::Start(std::function<void(const KeepAliveReport&)> done) {
  bool idle = false;
  // The compare-exchange moves running_ from false to true in one step, so only one of two
  // concurrent Start calls goes on.
  if (!running_.compare_exchange_strong(idle, true)) return false;
  if (worker_.joinable()) worker_.join();  // the last tick has ended; collect its thread
  worker_ = std::jthread([this, done = std::move(done)](std::stop_token stop) {
    const KeepAliveReport report = KeepAliveTick({.folders = folders_, .stop = stop});
    if (done) done(report);
    // This is cleared only after done has run, so a new Start cannot replace this thread before
    // the callback returns.
    running_.store(false);
  });
  return true;
}

void KeepAliveRunner::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace qorvalin::sessions
