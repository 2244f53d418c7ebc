#pragma once

#include "web/http_client.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// HttpFetch: the plain request operation. One call is one complete request:
// the caller's header text is completed with default lines, the cookie goes
// into a Cookie line, every cookie the answer sets is collected and merged
// with the one sent.
namespace qorvalin::web {

struct HttpFetchOptions {
  HttpMethod method = HttpMethod::Get;
  std::string post_text{};               // body as text, used when post_bytes is empty
  std::optional<std::string> cookie{};   // given or not matters: only a given cookie is merged
  std::string headers{};                 // extra lines separated by CR LF
  bool no_redirect = false;
  std::string post_bytes{};              // body as bytes; wins over post_text
  std::string proxy{};                   // host:port; empty = direct
  bool merge_cookies = true;
  bool complete_headers = true;
  bool normalize_header_names = true;
  // Not part of the historical argument list: no peer may hold a caller for
  // ever, so the whole call (redirects and body included) ends after this
  // long, and so does each phase (connect, each wait for data) within it;
  // 0 or below is the default.
  int timeout_seconds = kDefaultCallLimitMs / 1000;
  bool reuse_connection = true;          // false forces a new connection (measurements)
  std::stop_token stop = {};           // abandons the request at once
  // The longest body taken; a longer answer fails the call like any failed
  // request (pictures pass kPictureBodyLimit).
  long long max_body_bytes = kDefaultBodyLimit;
};

struct HttpFetchResult {
  std::string body;                      // empty when the request failed
  std::string returned_headers;          // status line and header lines, each ending in CR LF
  int status = 0;                        // 0 when no answer arrived
  std::string returned_cookie;           // cookies set by the answer, none when a redirect led to another
                                         // host (merged when merging happened)
  std::optional<std::string> cookie;     // the caller's cookie afterwards (merged text)
  std::string headers;                   // the header text that was sent
  std::string post_bytes;                // the caller's post_bytes afterwards
};

// Makes the request and returns the body with everything the call reports
// back. Never throws; failure is an empty body with status 0.
HttpFetchResult HttpFetch(std::string_view url, const HttpFetchOptions& options = {});

namespace detail {

// HttpFetch in two halves around the transfer (see ObjectFetchCall).
struct FetchCall {
  Transfer transfer;
  HttpFetchResult result;  // the parts known before the answer
  bool runnable = false;   // the address names a host and port libcurl reads alike
  bool merge_cookies = true;
};
FetchCall PrepareFetch(std::string_view url, const HttpFetchOptions& options);
HttpFetchResult FinishFetch(FetchCall& call, TransferResult&& answer);

}  // namespace detail

// The host of an address, lower-cased, without the port unless keep_port.
std::string UrlHost(std::string_view address, bool keep_port = false);

// The port of an address: the number after the host's last ":", else 443 for
// https and 80 otherwise.
int UrlPort(std::string_view address);

// The path of an address from the first "/" after the host, query included;
// "/" when there is none.
std::string UrlPath(std::string_view address);

}  // namespace qorvalin::web
