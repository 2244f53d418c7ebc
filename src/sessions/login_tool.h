#pragma once

#include <stop_token>
#include <atomic>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/process_run.h"
#include "sessions/cookie_files.h"
#include "web/endpoints.h"

// The source-marketplace session: recognising the marketplace of a product
// address, testing its stored login, and handing over to the login tool
// (DataFolder/gatekin.exe) when the session has run out.
namespace qorvalin::sessions {

enum class SourceMarketplace { Taobao, Alibaba1688, PinduoduoMobile, Weidian, Other };

// The marketplace an address belongs to: plain case-sensitive substring tests of
// the registrable domains, Taobao (or else Tmall), 1688, Pinduoduo mobile shop,
// Weidian, the first hit deciding.
SourceMarketplace RecognizeAddress(std::string_view address, const web::Endpoints& endpoints);

struct LoginToolResult {
  platform::RunOutcome outcome = platform::RunOutcome::NotStarted;
  std::string cookie;     // what the tool left in its answer file; "" when it left nothing new
  bool answered = false;  // the answer file was written during this run
};

// Writes the two exchange files (start cookie, address), runs the login tool with
// no arguments in the data folder and waits until it ends, then reads its
// answer. An answer file the tool did not rewrite reads as "", so a stale
// cookie of an earlier login is never taken for this one.
LoginToolResult RunLoginTool(const SessionFolders& folders, std::string_view start_cookie, std::string_view address,
                             const platform::RunOptions& wait = {});

// Holds SessionCookie and SessionAddress. Shared by the window thread (the
// login tool's feedback) and the upload runs (the check before a run): one
// login tool at a time, and the window thread never waits for one.
class SourceSession {
 public:
  SourceSession() = default;
  explicit SourceSession(SessionFolders folders) : folders_(std::move(folders)) {}

  void SetFolders(SessionFolders folders) { folders_ = std::move(folders); }
  const SessionFolders& folders() const { return folders_; }
  // How the waits for the login tool behave (stop token, windows kept painted).
  void SetWaitOptions(platform::RunOptions wait) { wait_ = std::move(wait); }
  // The endpoint table to use; nullptr = the table in force.
  void SetEndpoints(const web::Endpoints* endpoints) { endpoints_ = endpoints; }

  std::string session_cookie() const;
  std::string session_address() const;
  // True while the login tool is open.
  bool login_tool_open() const { return tool_open_; }

  // True when the session of the address's marketplace is usable or no check
  // applies. An empty `cookie` is loaded from the marketplace's file in the
  // data folder. Sets SessionCookie (except for addresses of other marketplaces).
  bool LoadSessionForAddress(std::string_view address, std::string& cookie, std::stop_token stop = {});

  // Before an upload run: when the address's session fails its check, starts
  // the login tool from a fresh login and takes its answer as SessionCookie.
  // `stop` ends the check and the tool's wait early (a stopped run).
  void EnsureSourceLogin(std::string_view address, std::stop_token stop = {});

  // The outside request to log in again (first == 1) with the current
  // SessionCookie and SessionAddress; anything else does nothing. Returns at
  // once when a login tool is already open.
  void LoginToolFeedback(int first, int second);

 private:
  const web::Endpoints& Table() const { return endpoints_ != nullptr ? *endpoints_ : web::GetEndpoints(); }
  void RunTool(std::string_view start_cookie, std::stop_token stop);
  void SetSessionCookie(std::string cookie);

  std::mutex tool_mutex_;          // held while a check or the login tool runs
  mutable std::mutex data_mutex_;  // the two texts below
  SessionFolders folders_;
  platform::RunOptions wait_;
  const web::Endpoints* endpoints_ = nullptr;
  std::string session_cookie_;
  std::string session_address_;
  std::atomic<bool> tool_open_ = false;
};

// The process-wide session (SessionCookie, SessionAddress).
SourceSession& ProcessSourceSession();

}  // namespace qorvalin::sessions
