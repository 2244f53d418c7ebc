#pragma once

#include "web/http_client.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// HttpObjectFetch: the request operation used for every back-office call. Same
// header completion and cookie handling as HttpFetch, plus the answer's status,
// per-phase time-outs and proxy credentials.
namespace qorvalin::web {

enum class CredentialTarget : int {
  Server = 0,
  Proxy = 1,
};

struct HttpObjectFetchOptions {
  HttpMethod method = HttpMethod::Get;
  std::string post_text{};               // body as text, used when post_bytes is empty
  std::optional<std::string> cookie{};   // given or not matters
  std::string headers{};                 // extra lines separated by CR LF
  bool no_redirect = false;
  std::string post_bytes{};              // body as bytes; wins over post_text when not empty
  std::string proxy{};                   // host:port; empty = none
  // The whole call and each phase within it; 0 or below = 15 s; -1 = libcurl's
  // phase defaults inside a whole-call limit of kDefaultCallLimitMs.
  int timeout_seconds = 0;
  std::string proxy_user{};
  std::string proxy_password{};
  CredentialTarget credential_target = CredentialTarget::Proxy;
  bool merge_cookies = true;
  bool complete_headers = true;
  bool normalize_header_names = true;
  bool reuse_connection = true;          // false forces a new connection (measurements)
  std::stop_token stop = {};           // abandons the request at once
  // The longest body taken; a longer answer fails the call like any failed
  // request (pictures pass kPictureBodyLimit).
  long long max_body_bytes = kDefaultBodyLimit;
};

struct HttpObjectFetchResult {
  std::string body;                      // empty when the request failed
  std::string returned_headers;          // header lines (no status line), each ending in CR LF
  int status = 0;                        // 0 when no answer arrived
  std::string returned_cookie;           // cookies set by the answer, none when a redirect led to another
                                         // host (merged when merging happened)
  std::optional<std::string> cookie;     // the caller's cookie afterwards
  std::string headers;                   // the completed, normalised header text
  std::string post_bytes;                // the body bytes that were sent
  // Request bytes went out: a call that failed after that may still have
  // reached the far side, which may have acted on it.
  bool request_sent = false;
};

// Makes the request and returns the body with everything the call reports
// back. Never throws; failure is an empty body with status 0, cookies still
// merged.
HttpObjectFetchResult HttpObjectFetch(std::string_view url, const HttpObjectFetchOptions& options = {});

namespace detail {

// HttpObjectFetch in two halves around the transfer, so that a RequestSet can
// run the transfer alongside others: the request as it goes out, and the
// result made of its answer.
struct ObjectFetchCall {
  Transfer transfer;
  HttpObjectFetchResult result;  // the parts known before the answer
  bool opened = false;           // an http or https address: the transfer runs
  bool merge_cookies = true;
};
ObjectFetchCall PrepareObjectFetch(std::string_view url, const HttpObjectFetchOptions& options);
HttpObjectFetchResult FinishObjectFetch(ObjectFetchCall& call, TransferResult&& answer);

}  // namespace detail

}  // namespace qorvalin::web
