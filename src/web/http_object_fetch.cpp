/*
 * Builds the back-office request in two halves around a transfer. PrepareObjectFetch turns the
 * options into a Transfer, with method, time-outs, proxy and credentials, a Cookie line, the
 * completed header lines and the body, and records in the result what was sent. FinishObjectFetch
 * folds the TransferResult into that result, collecting the answer's cookies and merging them with
 * the caller's. HttpObjectFetch runs the halves back to back. The ObjectFetchCall carries the
 * state between them, so the transfer can run elsewhere as long as Finish gets the same call.
 */
#include "web/http_object_fetch.h"

#include "platform/text_helpers.h"
#include "web/cookie_text.h"
#include "web/text_helpers.h"

namespace qorvalin::web {
namespace {

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && platform::FindText(text.substr(0, prefix.size()), prefix, 1, true) == 1;
}

// Every occurrence of the marker removed, letter case ignored.
std::string RemoveIgnoreCase(std::string_view text, std::string_view marker) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A match is skipped whole and scanning resumes after it: "a Cookie: b" with marker "Cookie:"
    // gives "a  b", both spaces kept.
    if (i + marker.size() <= text.size() && platform::FindText(text.substr(i, marker.size()), marker, 1, true) == 1) {
      i += marker.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Splits "Name: value" into its trimmed halves; a line without a colon has
// no name and is not set.
void AddHeaderLine(std::string_view line, std::vector<std::string>& out) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = platform::TrimBlanks(line.substr(0, colon));
  std::string_view value = platform::TrimBlanks(line.substr(colon + 1));
  if (name.empty()) return;
  // A kept-alive connection is the client's business; the line is never passed on.
  if (name == "Connection" && value == "keep-alive") return;
  out.push_back(std::string(name) + ": " + std::string(value));
}

}  // namespace

namespace detail {

ObjectFetchCall PrepareObjectFetch(std::string_view url, const HttpObjectFetchOptions& options) {
  ObjectFetchCall call;
  HttpObjectFetchResult& result = call.result;
  result.cookie = options.cookie;
  call.merge_cookies = options.merge_cookies;

  HttpMethod method = NormalizeMethod(options.method);
  bool https = StartsWithIgnoreCase(url, "https://");
  // Any other scheme leaves opened false, so HttpObjectFetch never starts the transfer and the
  // result keeps status 0 and an empty body.
  call.opened = https || StartsWithIgnoreCase(url, "http://");

  Transfer& transfer = call.transfer;
  transfer.url = std::string(url);
  transfer.method = std::string(MethodName(method));
  transfer.head_only = method == HttpMethod::Head;
  transfer.timeouts = ObjectFetchTimeouts(options.timeout_seconds);
  transfer.follow_redirects = !options.no_redirect;
  transfer.reuse_connection = options.reuse_connection;
  transfer.max_body_bytes = options.max_body_bytes;
  transfer.stop = options.stop;
  if (!options.proxy.empty()) {
    std::string proxy = ProxyForScheme(options.proxy, https ? "https" : "http");
    if (!proxy.empty()) transfer.proxy = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
  }

  std::string headers = options.headers;
  if (options.complete_headers) {
    if (!platform::ContainsIgnoreCase(headers, "Accept:")) headers += "\r\nAccept: */*";
    if (!platform::ContainsIgnoreCase(headers, "Referer:")) headers += "\r\nReferer: " + std::string(url);
    if (!platform::ContainsIgnoreCase(headers, "Accept-Language:")) headers += "\r\nAccept-Language: zh-cn";
    if (!platform::ContainsIgnoreCase(headers, "User-Agent:")) {
      headers += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    }
    if (method == HttpMethod::Post && !platform::ContainsIgnoreCase(headers, "Content-Type:")) {
      headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
  }
  // Done after completion, so the default lines added above get the same name normalisation as the
  // caller's own lines.
  if (options.normalize_header_names) headers = CapitalizeHeaderNames(headers);
  result.headers = headers;

  // Credentials apply only when a proxy is set; with CredentialTarget::Server the same user and
  // password go to the transfer as server credentials instead.
  if (!options.proxy.empty() && !options.proxy_user.empty()) {
    if (options.credential_target == CredentialTarget::Proxy) {
      // The Basic line goes to the proxy only (its CONNECT, or the proxied
      // request itself), never through a tunnel to the origin server.
      transfer.proxy_headers.push_back("Proxy-Authorization: Basic " +
                                       Base64Encode(options.proxy_user + ":" + options.proxy_password));
      transfer.proxy_user = options.proxy_user;
      transfer.proxy_password = options.proxy_password;
    } else {
      transfer.server_user = options.proxy_user;
      transfer.server_password = options.proxy_password;
    }
  }

  if (result.cookie) {
    std::string& cookie = *result.cookie;
    // The cleaned text is written back into result.cookie, so FinishObjectFetch merges the
    // answer's cookies with the text that was sent, not one carrying "Cookie:" markers.
    if (!cookie.empty() && platform::ContainsIgnoreCase(cookie, "Cookie:")) cookie = RemoveIgnoreCase(cookie, "Cookie:");
    transfer.headers.push_back("Cookie: " + cookie);
  }

  if (headers.find("\r\n") == std::string::npos) {
    AddHeaderLine(headers, transfer.headers);
  } else {
    for (std::string_view line : platform::SplitText(headers, "\r\n")) {
      if (!line.empty()) AddHeaderLine(line, transfer.headers);
    }
  }

  // post_bytes wins when not empty, else post_text; a GET with both empty ends with an empty
  // post_bytes and no body.
  result.post_bytes = options.post_bytes.empty() ? options.post_text : options.post_bytes;
  // An empty string body on a GET is no body at all; every other method sends
  // its body, possibly of length 0.
  if (method != HttpMethod::Get || !result.post_bytes.empty()) transfer.body = result.post_bytes;

  return call;
}

HttpObjectFetchResult FinishObjectFetch(ObjectFetchCall& call, TransferResult&& answer) {
  HttpObjectFetchResult result = std::move(call.result);
  result.request_sent = answer.request_sent;
  result.body = std::move(answer.body);
  result.status = static_cast<int>(answer.status);
  // Only header lines are joined here, each ending in CR LF: no status line and no size limit,
  // unlike HttpFetch's returned headers.
  for (const std::string& line : answer.header_lines) result.returned_headers += line + "\r\n";

  // Another host's cookies are never the caller's (see HttpFetch).
  result.returned_cookie = answer.from_first_host ? CaptureSetCookies(result.returned_headers) : std::string();
  // This runs even when the transfer never started or failed; the caller's cookie is then merged
  // with an empty capture.
  if (call.merge_cookies && result.cookie) {
    result.returned_cookie = CookieMerge(*result.cookie, result.returned_cookie);
  }
  return result;
}

}  // namespace detail

HttpObjectFetchResult HttpObjectFetch(std::string_view url, const HttpObjectFetchOptions& options) {
  detail::ObjectFetchCall call = detail::PrepareObjectFetch(url, options);
  detail::TransferResult answer;
  // An address that was not opened gets a default TransferResult, which FinishObjectFetch turns
  // into the failure result.
  if (call.opened) answer = detail::RunTransfer(call.transfer);
  return detail::FinishObjectFetch(call, std::move(answer));
}

}  // namespace qorvalin::web
