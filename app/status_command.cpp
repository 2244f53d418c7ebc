/*
 * Reports whether each store's saved session still logs in, either for one store chosen by name or
 * for all of them. RunStatus checks the stores one after another on a stoppable thread, filling
 * one StoreStatus per store. Only after every check does it print one StatusLine per store on
 * standard output. The exit status is kExitDone only when every store asked about is logged in; a
 * stop prints nothing and returns kExitStopped.
 */
#include "status_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "command_log.h"
#include "command_stores.h"
#include "pinduoduo/upload/shop_fields.h"
#include "platform/file_io.h"
#include "sessions/cookie_files.h"
#include "sessions/login_checks.h"
#include "stop_signals.h"
#include "web/text_helpers.h"

namespace qorvalin::app {
namespace {

enum class SessionState { LoggedIn, LoggedOut, Unanswered, Unreadable };

struct StoreStatus {
  sessions::Store store;
  // LoggedOut is the default. It stays for an empty session and for any check answer that is
  // neither LoggedIn nor Unknown.
  SessionState state = SessionState::LoggedOut;
  std::string account = {};     // the account name, when the answer has one
  std::string store_id = {};    // the marketplace's id of the store (mall_id)
  std::string unreadable = {};  // why the session file cannot be read
};

// The line of a store: its name, then what its session does and, when it
// does not log in, what the seller does about it.
std::string StatusLine(const StoreStatus& s) {
  const std::string name = s.store.name;
  switch (s.state) {
    case SessionState::LoggedIn: {
      std::string known;
      if (!s.account.empty()) known = "账号 " + s.account;
      // With account a and store id 9 the line reads "name: 已登录 (账号 a, 店铺id 9)"; with neither, it
      // is just "name: 已登录".
      if (!s.store_id.empty()) known += (known.empty() ? "" : ", ") + std::string("店铺id ") + s.store_id;
      return name + ": 已登录" + (known.empty() ? "" : " (" + known + ")");
    }
    case SessionState::LoggedOut:
      return name + ": 未登录或已失效 - 请打开该店铺的拼多多窗口(qorvalin --pinduoduo --store " + name +
             "),在\"店铺登录\"页登录";
    case SessionState::Unanswered:
      return name + ": 无法确认 - 店铺后台没有回答(网络或服务器问题),请稍后再试";
    case SessionState::Unreadable:
      return name + ": 无法确认 - 店铺的登录信息文件无法读取 (" + s.unreadable + ")";
  }
  return name;
}

}  // namespace

int RunStatus(const CommandLine& line, const appfiles::Folders& folders) {
  const std::optional<std::vector<sessions::Store>> stores = StoreList(folders);
  // No store list, or no store of the given name below, refuses before any session is checked.
  if (!stores) return kExitRefused;
  std::vector<StoreStatus> asked;
  if (line.store) {
    const std::optional<sessions::Store> store = StoreNamed(*stores, line.store);
    if (!store) return kExitRefused;
    asked.push_back({*store});
  } else {
    for (const sessions::Store& store : *stores) asked.push_back({store});
  }

  const bool stopped = RunStoppable([&](std::stop_token stop) {
    for (StoreStatus& s : asked) {
      if (stop.stop_requested()) return;
      const std::filesystem::path file = sessions::FilesOfStore(folders, s.store.id).cookie_file;
      // Checked before reading, so an unreadable file is told apart from an empty one.
      s.unreadable = platform::UnreadableBecause(file);
      if (!s.unreadable.empty()) {
        s.state = SessionState::Unreadable;
        continue;
      }
      const std::string cookie = sessions::ReadCookieText(file);
      // The state stays LoggedOut here, and no request is sent.
      if (cookie.empty()) continue;  // never logged in (or the session was emptied)
      const pinduoduo::StoreLogin login = pinduoduo::CheckStoreLogin(cookie, stop);
      // A stop during the check drops the partial answer; nothing is printed for any store.
      if (stop.stop_requested()) return;
      // Copied whatever the state, so a logged-out answer may still carry these fields, though
      // StatusLine shows them only when logged in.
      s.store_id = login.store_id;
      s.account = login.account;
      if (login.state == pinduoduo::StoreLogin::State::LoggedIn) s.state = SessionState::LoggedIn;
      if (login.state == pinduoduo::StoreLogin::State::Unknown) s.state = SessionState::Unanswered;
    }
  });
  if (stopped) return kExitStopped;
  bool all = true;
  for (const StoreStatus& s : asked) {
    std::fputs((StatusLine(s) + "\n").c_str(), stdout);
    all = all && s.state == SessionState::LoggedIn;
  }
  std::fflush(stdout);
  // An empty store list prints nothing and counts as all logged in.
  return all ? kExitDone : kExitRefused;
}

}  // namespace qorvalin::app
