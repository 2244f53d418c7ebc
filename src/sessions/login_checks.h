#pragma once

#include <QDateTime>

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "web/endpoints.h"

// Login tests against each source marketplace's account pages, the time-stamp
// text some of them need, and the Pinduoduo account request.
namespace qorvalin::sessions {

struct CheckOptions {
  const web::Endpoints* endpoints = nullptr;  // nullptr = the table in force
  std::stop_token stop = {};
};

// The addresses the tests call (exposed for the sandbox and the tests).
std::string TaobaoLoginCheckUrl(const web::Endpoints& endpoints);
std::string AlibabaLoginCheckUrl(const web::Endpoints& endpoints);
std::string WeidianLoginCheckUrl(const web::Endpoints& endpoints);  // carries a fresh time stamp

// True when the Taobao member centre shows the account page for this cookie.
bool CheckTaobaoLogin(const std::string& cookie, const CheckOptions& options = {});
// True when the 1688 widget answer does not say "user_not_login" (also when the
// request failed and there is no answer).
bool Check1688Login(const std::string& cookie, const CheckOptions& options = {});
// True when the Weidian feed answer names the user ("userNickName").
bool CheckWeidianLogin(const std::string& cookie, const CheckOptions& options = {});

struct StampOptions {
  std::optional<QDateTime> time = std::nullopt;  // local wall-clock time; absent = now
  bool seconds_only = false;                     // only the first 10 characters of the seconds
  bool pad_seconds = false;                      // left-pad the seconds with "0" to 10 characters
};

// Seconds since 1970-01-01 08:00:00 (both read as local wall-clock times), then
// three millisecond digits ("000": the times carry whole seconds).
std::string UnixStampText(const StampOptions& options = {});

// The Pinduoduo merchant account answer for the store cookie (UTF-8 text; ""
// when the request failed). Safe to call from any thread.
std::string FetchPinduoduoUserInfo(const std::string& cookie, const CheckOptions& options = {});

}  // namespace qorvalin::sessions
