#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// What the two request operations (HttpFetch, HttpObjectFetch) share: method
// codes, header-name capitalisation, Set-Cookie capture, the time-out mapping
// and the one libcurl transfer routine with its process-wide connection cache.
namespace qorvalin::web {

// Request method codes shared by both request operations. A value outside
// 0..7 (reachable through static_cast) is sent as GET.
enum class HttpMethod : int {
  Get = 0,
  Post = 1,
  Head = 2,
  Put = 3,
  Options = 4,
  Delete = 5,
  Trace = 6,
  Connect = 7,
};

// The method's name on the wire; codes out of range give "GET".
std::string_view MethodName(HttpMethod method);

// The method itself, with codes out of range folded to Get.
HttpMethod NormalizeMethod(HttpMethod method);

// Upper-cases the first character of each dash-separated word of every header
// name (the rest unchanged); drops lines without ":"; lines joined by CR LF.
std::string CapitalizeHeaderNames(std::string_view header_text);

// The first name=value pair of every "Set-Cookie" line of a response header
// block (name spelled in exactly that case), joined by "; ".
std::string CaptureSetCookies(std::string_view header_block);

// How a time limit in seconds maps onto libcurl. The limit bounds the whole
// call (every redirect, the whole body): a peer that trickles a byte now and
// then must not hold its caller for longer. Inside it, the connect phase
// (resolve, connect, TLS handshake) and every wait for data get the same
// limit, so a dead peer is given up as early as before.
struct CurlTimeouts {
  bool library_defaults = false;  // no phase limits: libcurl's own apply
  long phase_ms = 0;              // the limit of each phase
  long connect_timeout_ms = 0;    // CURLOPT_CONNECTTIMEOUT_MS
  long low_speed_limit = 0;       // CURLOPT_LOW_SPEED_LIMIT, bytes per second
  long low_speed_time_s = 0;      // CURLOPT_LOW_SPEED_TIME, whole seconds
  long total_ms = 0;              // the whole call; 0 = kDefaultCallLimitMs
};

// The whole-call limit of a request that names none (HttpFetch's default and
// the request object's "library defaults"): 60 s, the longest any answer of
// this program's peers (pages, JSON, small pictures) takes on a slow line,
// and the phase limit HttpFetch has always had, so only a trickling or
// endless answer is cut that was not cut before.
inline constexpr long kDefaultCallLimitMs = 60000;

// Body limits. Every answer is held in memory whole, so none may grow without
// bound: 32 MB for pages and JSON answers (the largest real answer is a few
// MB), 64 MB for pictures, the same as a picture read from a local file.
inline constexpr long long kDefaultBodyLimit = 32LL << 20;
inline constexpr long long kPictureBodyLimit = 64LL << 20;

// The request-object rule: -1 leaves libcurl's phase defaults (the whole call
// still ends after kDefaultCallLimitMs), 0 or below (and absent) means
// 15000 ms, any other value that many seconds.
CurlTimeouts ObjectFetchTimeouts(int timeout_seconds);

// The limits for a call of the given length in milliseconds.
CurlTimeouts PhaseTimeouts(long phase_ms);

// The address with every byte a URL may not hold percent-escaped (controls,
// blank, quote, angle brackets, braces, "|", "^", "`", DEL and every byte of a
// non-ASCII character) in its path, query and fragment; scheme and host stay
// as they are, and so does every "%" (an escape already present is kept).
std::string EscapeUrl(std::string_view url);

namespace detail {

// One complete request as libcurl is asked to make it.
struct Transfer {
  std::string url;                        // full address with scheme
  std::string method = "GET";             // name on the wire
  bool head_only = false;                 // HEAD: no body is read
  std::optional<std::string> body;        // nothing: no request body at all
  std::vector<std::string> headers;       // "Name: value" lines in order
  std::vector<std::string> proxy_headers; // lines for the proxy only (CONNECT or proxied request)
  std::string user_agent;                 // sent when the headers carry none
  bool follow_redirects = true;
  std::string proxy;                      // "" = direct, else host:port or scheme://host:port
  std::string proxy_user;                 // Basic credentials for the proxy; also keep a
  std::string proxy_password;             // tunnel opened with other credentials from reuse
  std::string server_user;                // credentials for the server (after its challenge)
  std::string server_password;
  CurlTimeouts timeouts;
  // The most body bytes taken (into body or body_sink); a longer answer, or
  // one announcing a longer Content-Length, fails the call. 0 = no limit.
  long long max_body_bytes = kDefaultBodyLimit;
  bool reuse_connection = true;
  bool keep_response_headers = true;
  std::stop_token stop;
  // Optional, for downloads: takes the body piece by piece instead of
  // TransferResult::body; returning false aborts the transfer.
  std::function<bool(std::string_view)> body_sink;
  // Optional: bytes received so far and the announced total (0 when unknown).
  std::function<void(long long received, long long total)> on_progress;
};

struct TransferResult {
  bool completed = false;          // the whole answer arrived
  bool body_limit_hit = false;     // failed because the body passed max_body_bytes
  // Request bytes went out on a connection: the far side may have acted on
  // the request even when no answer came back.
  bool request_sent = false;
  long status = 0;
  std::string body;
  std::string status_line;         // of the final answer, without CR LF
  std::vector<std::string> header_lines;  // of the final answer, without CR LF
  // False when redirects led to another host (host and port) than the one
  // first asked: the final answer's cookies are that host's, not the caller's.
  bool from_first_host = true;
};

// Runs the request on a pooled libcurl handle sharing one connection cache
// (transfer_engine.cpp).
// TLS peers are verified against the system store plus the configured CA file.
// Redirects (at most 10) are followed here rather than by libcurl so that each
// hop can be judged: a hop from https to http fails the call, and no Referer,
// Cookie or Authorization line (nor the server credentials) goes to a host
// other than the one first asked. 301/302 turn a POST into
// a GET, 303 turns anything but HEAD into a GET; the body goes with the method.
// The result says whether the final answer came from the host first asked.
TransferResult RunTransfer(const Transfer& transfer);

// Turns a proxy text ("host:port", "http=host:port", or a list of such entries
// separated by blanks or ";") into the proxy to use for an address of the
// given scheme ("http" or "https"); "" when none applies.
std::string ProxyForScheme(std::string_view proxy_text, std::string_view scheme);

// The header line as a libcurl list entry: a line whose value is blank is
// sent with an empty value (libcurl would otherwise drop the header).
std::string CurlHeaderEntry(std::string_view line);

// True when the header lines name the header (case-insensitive name compare).
bool HasHeader(const std::vector<std::string>& lines, std::string_view name);

}  // namespace detail
}  // namespace qorvalin::web
