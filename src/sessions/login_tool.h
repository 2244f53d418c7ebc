#pragma once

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

// Holds SessionCookie and SessionAddress. Used on the window thread only.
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

  const std::string& session_cookie() const { return session_cookie_; }
  const std::string& session_address() const { return session_address_; }
  // True while the login tool is open.
  bool login_tool_open() const { return tool_open_; }

  // True when the session of the address's marketplace is usable or no check
  // applies. An empty `cookie` is loaded from the marketplace's file in the
  // data folder. Sets SessionCookie (except for addresses of other marketplaces).
  bool LoadSessionForAddress(std::string_view address, std::string& cookie);

  // Before an upload run: when the address's session fails its check, starts
  // the login tool from a fresh login and takes its answer as SessionCookie.
  void EnsureSourceLogin(std::string_view address);

  // The outside request to log in again (first == 1) with the current
  // SessionCookie and SessionAddress; anything else does nothing.
  void LoginToolFeedback(int first, int second);

 private:
  const web::Endpoints& Table() const { return endpoints_ != nullptr ? *endpoints_ : web::GetEndpoints(); }
  void RunTool(std::string_view start_cookie);

  SessionFolders folders_;
  platform::RunOptions wait_;
  const web::Endpoints* endpoints_ = nullptr;
  std::string session_cookie_;
  std::string session_address_;
  bool tool_open_ = false;
};

// The process-wide session (SessionCookie, SessionAddress); window thread only.
SourceSession& ProcessSourceSession();

}  // namespace qorvalin::sessions
