#include "sessions/login_tool.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/file_io.h"
#include "sessions/login_checks.h"

namespace qorvalin::sessions {
namespace {

struct AnswerStamp {
  std::filesystem::file_time_type time{};
  std::optional<std::string> bytes;
  bool operator==(const AnswerStamp&) const = default;
};

AnswerStamp StampOf(const std::filesystem::path& path) {
  std::error_code ec;
  AnswerStamp stamp;
  stamp.time = std::filesystem::last_write_time(path, ec);
  stamp.bytes = platform::ReadWholeFile(path);
  return stamp;
}

}  // namespace

SourceMarketplace RecognizeAddress(std::string_view address, const web::Endpoints& endpoints) {
  auto has = [address](const std::string& domain) {
    return !domain.empty() && address.find(domain) != std::string_view::npos;
  };
  if (has(endpoints.taobao_domain) || has(endpoints.tmall_domain)) return SourceMarketplace::Taobao;
  if (has(endpoints.alibaba_domain)) return SourceMarketplace::Alibaba1688;
  if (has(endpoints.pinduoduo_mobile_domain)) return SourceMarketplace::PinduoduoMobile;
  if (has(endpoints.weidian_domain)) return SourceMarketplace::Weidian;
  return SourceMarketplace::Other;
}

LoginToolResult RunLoginTool(const SessionFolders& folders, std::string_view start_cookie, std::string_view address,
                             const platform::RunOptions& wait) {
  LoginToolResult result;
  WriteCookieFile(DataFile(folders, kLoginCookieFile), start_cookie);
  WriteCookieFile(DataFile(folders, kLoginAddressFile), address);
  const auto answer = DataFile(folders, kLoginAnswerFile);
  const AnswerStamp before = StampOf(answer);
  platform::RunOptions options = wait;
  if (options.working_folder.empty()) options.working_folder = folders.data_folder;
  result.outcome = platform::RunAndWait(DataFile(folders, kLoginToolFile), {}, options).outcome;
  result.answered = StampOf(answer) != before;
  if (result.answered) result.cookie = ReadCookieText(answer);
  return result;
}

bool SourceSession::LoadSessionForAddress(std::string_view address, std::string& cookie, std::stop_token stop) {
  const auto load = [&](Marketplace marketplace) {
    if (cookie.empty()) cookie = ReadCookieText(CookieFilePath(folders_.data_folder, marketplace));
    SetSessionCookie(cookie);
  };
  const CheckOptions check{.endpoints = &Table(), .stop = stop.stop_possible() ? stop : wait_.stop};
  switch (RecognizeAddress(address, Table())) {
    case SourceMarketplace::Taobao:
      load(Marketplace::Taobao);
      return CheckTaobaoLogin(cookie, check);
    case SourceMarketplace::Alibaba1688:
      load(Marketplace::Alibaba1688);
      return Check1688Login(cookie, check);
    case SourceMarketplace::PinduoduoMobile:
      // The mobile shop needs no login of the seller: its stored cookie is used as it is.
      SetSessionCookie(ReadCookieText(CookieFilePath(folders_.data_folder, Marketplace::Pinduoduo)));
      return true;
    case SourceMarketplace::Weidian:
      load(Marketplace::Weidian);
      return CheckWeidianLogin(cookie, check);
    case SourceMarketplace::Other:
      return true;
  }
  return true;
}

std::string SourceSession::session_cookie() const {
  std::lock_guard lock(data_mutex_);
  return session_cookie_;
}

std::string SourceSession::session_address() const {
  std::lock_guard lock(data_mutex_);
  return session_address_;
}

void SourceSession::SetSessionCookie(std::string cookie) {
  std::lock_guard lock(data_mutex_);
  session_cookie_ = std::move(cookie);
}

void SourceSession::EnsureSourceLogin(std::string_view address, std::stop_token stop) {
  if (tool_open_) return;  // the login tool is already waiting for the user
  // Another run's check or login tool may hold the session for a while: this
  // run waits for it, but a stop ends the wait.
  std::unique_lock tool(tool_mutex_, std::defer_lock);
  while (!tool.try_lock()) {
    if (stop.stop_requested()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string cookie;
  if (LoadSessionForAddress(address, cookie, stop)) return;
  {
    std::lock_guard lock(data_mutex_);
    session_address_ = std::string(address);
  }
  RunTool("", stop);
}

void SourceSession::LoginToolFeedback(int first, int /*second*/) {
  if (first != 1) return;
  // Called on the window thread: a check or a tool already under way answers
  // this request too, and the window never waits for it. The open tool is
  // looked at first: while the window thread itself waits for the tool, it
  // already holds the lock, and trying it again would be undefined.
  if (tool_open_) return;
  std::unique_lock tool(tool_mutex_, std::try_to_lock);
  if (!tool.owns_lock()) return;
  RunTool(session_cookie(), {});
}

void SourceSession::RunTool(std::string_view start_cookie, std::stop_token stop) {
  tool_open_ = true;
  platform::RunOptions wait = wait_;
  if (stop.stop_possible()) wait.stop = stop;
  const LoginToolResult result = RunLoginTool(folders_, start_cookie, session_address(), wait);
  tool_open_ = false;
  SetSessionCookie(result.cookie);
}

SourceSession& ProcessSourceSession() {
  static SourceSession session;
  return session;
}

}  // namespace qorvalin::sessions
