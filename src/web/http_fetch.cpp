#include "web/http_fetch.h"

#include "platform/ascii_text.h"
#include "platform/text_helpers.h"
#include "web/cookie_text.h"

#include <charconv>

namespace qorvalin::web {
namespace {

constexpr std::string_view kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::size_t kHeaderBlockLimit = 5000;

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A host that libcurl would read differently from the way the address was
// cut ("host?x=1", "user@host") must not be contacted at all.
bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// A number at the start of the text, 0 when it does not begin with one.
long LeadingNumber(std::string_view text) {
  long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The agent the request is opened with: the text of the caller's User-Agent
// line when there is one. Line breaks never reach the agent.
std::string ChooseAgent(const std::string& headers) {
  if (!platform::ContainsIgnoreCase(headers, "User-Agent:")) return std::string(kDefaultAgent);
  std::string agent(TrimSpaces(platform::TextBetween(headers + "\r\n", "User-Agent:", "\r\n")));
  if (agent.empty()) {
    std::size_t colon = headers.find(':');
    agent = std::string(TrimSpaces(std::string_view(headers).substr(colon + 1)));
  }
  std::string clean;
  for (char c : agent) {
    if (c != '\r' && c != '\n') clean += c;
  }
  return clean;
}

}  // namespace

std::string UrlHost(std::string_view address, bool keep_port) {
  std::string text = platform::LowerAscii(address);
  if (text.empty() || text.back() != '/') text += '/';
  std::string_view marker = "https://";
  if (text.substr(0, 8) != "https://") {
    if (text.find("http://") == std::string::npos) text = "http://" + text;
    marker = "http://";
  }
  std::string host = platform::TextBetween(text, marker, "/");
  if (!keep_port) {
    std::size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
  }
  return host;
}

int UrlPort(std::string_view address) {
  std::string host = UrlHost(address, true);
  std::size_t colon = host.rfind(':');
  if (colon != std::string::npos) return static_cast<int>(LeadingNumber(std::string_view(host).substr(colon + 1)));
  return platform::LowerAscii(address.substr(0, 5)) == "https" ? 443 : 80;
}

std::string UrlPath(std::string_view address) {
  long long at = platform::FindText(address, UrlHost(address), 1, true);
  std::size_t from = at > 0 ? static_cast<std::size_t>(at - 1) : 0;
  std::size_t slash = address.find('/', from);
  if (slash == std::string_view::npos) return "/";
  return std::string(address.substr(slash));
}

namespace detail {

FetchCall PrepareFetch(std::string_view url, const HttpFetchOptions& options) {
  FetchCall call;
  call.merge_cookies = options.merge_cookies;
  HttpFetchResult& result = call.result;
  result.cookie = options.cookie;
  result.post_bytes = options.post_bytes;
  std::string headers = options.normalize_header_names ? CapitalizeHeaderNames(options.headers) : options.headers;

  HttpMethod method = NormalizeMethod(options.method);
  bool https = platform::LowerAscii(url.substr(0, 8)) == "https://";
  std::string agent = ChooseAgent(headers);

  std::string proxy_text;
  if (!options.proxy.empty()) proxy_text = https ? options.proxy : "http=" + options.proxy;
  std::string proxy = ProxyForScheme(proxy_text, https ? "https" : "http");

  std::string host = UrlHost(url);
  int port = UrlPort(url);
  std::string path = UrlPath(url);

  if (options.complete_headers) {
    if (headers.empty()) headers = "Accept: */*";
    if (!platform::ContainsIgnoreCase(headers, "Accept:")) headers += "\r\nAccept: */*";
    if (!platform::ContainsIgnoreCase(headers, "Referer:")) headers += "\r\nReferer: " + std::string(url);
    if (!platform::ContainsIgnoreCase(headers, "Accept-Language:")) headers += "\r\nAccept-Language: zh-cn";
    if (method == HttpMethod::Post && !platform::ContainsIgnoreCase(headers, "Content-Type:")) {
      headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
  }
  if (options.cookie && !options.cookie->empty()) {
    if (options.cookie->find("Cookie:") == std::string::npos) {
      headers += "\r\nCookie: " + *options.cookie;
    } else {
      headers += "\r\n" + *options.cookie;
    }
  }
  result.headers = headers;

  Transfer& transfer = call.transfer;
  transfer.method = std::string(MethodName(method));
  transfer.head_only = method == HttpMethod::Head;
  if (method != HttpMethod::Get) {
    if (result.post_bytes.empty()) result.post_bytes = options.post_text;
    transfer.body = result.post_bytes;
  }
  for (std::string_view line : platform::SplitText(headers, "\r\n")) {
    if (!line.empty()) transfer.headers.emplace_back(line);
  }
  transfer.user_agent = agent;
  transfer.follow_redirects = !options.no_redirect;
  if (!proxy.empty()) transfer.proxy = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
  // No time-out (0 or below) is the default, never an endless call.
  transfer.timeouts = PhaseTimeouts(options.timeout_seconds > 0 ? static_cast<long>(options.timeout_seconds) * 1000
                                                                : kDefaultCallLimitMs);
  transfer.reuse_connection = options.reuse_connection;
  transfer.max_body_bytes = options.max_body_bytes;
  transfer.stop = options.stop;

  if (IsPlainHost(host) && port > 0 && port <= 65535) {
    transfer.url = (https ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    call.runnable = true;
  }
  return call;
}

HttpFetchResult FinishFetch(FetchCall& call, TransferResult&& answer) {
  HttpFetchResult result = std::move(call.result);
  result.body = std::move(answer.body);
  result.status = static_cast<int>(answer.status);
  if (answer.completed) {
    std::string block = answer.status_line + "\r\n";
    for (const std::string& line : answer.header_lines) block += line + "\r\n";
    // The historical reader had a 5000-byte buffer: a longer block is not
    // captured and no cookie is collected from it.
    result.returned_headers = block.size() > kHeaderBlockLimit ? std::string(kHeaderBlockLimit, ' ') : block;
  }

  // Cookies set by another host that a redirect led to are that host's: taken
  // into the caller's cookie text, they would go to the host first asked next
  // time (an open redirect would plant cookies in the seller's session).
  result.returned_cookie = answer.from_first_host ? CaptureSetCookies(result.returned_headers) : std::string();
  if (call.merge_cookies && result.cookie) {
    result.returned_cookie = CookieMerge(*result.cookie, result.returned_cookie);
  }
  return result;
}

}  // namespace detail

HttpFetchResult HttpFetch(std::string_view url, const HttpFetchOptions& options) {
  detail::FetchCall call = detail::PrepareFetch(url, options);
  detail::TransferResult answer;
  if (call.runnable) answer = detail::RunTransfer(call.transfer);
  return detail::FinishFetch(call, std::move(answer));
}

}  // namespace qorvalin::web
