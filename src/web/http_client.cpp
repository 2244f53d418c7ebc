#include "web/http_client.h"

#include "platform/ascii_text.h"
#include "platform/text_helpers.h"

#include <climits>

namespace qorvalin::web {
namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimAsciiSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view MethodName(HttpMethod method) {
  switch (NormalizeMethod(method)) {
    case HttpMethod::Post: return "POST";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Options: return "OPTIONS";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Trace: return "TRACE";
    case HttpMethod::Connect: return "CONNECT";
    default: return "GET";
  }
}

HttpMethod NormalizeMethod(HttpMethod method) {
  int code = static_cast<int>(method);
  return (code < 0 || code > 7) ? HttpMethod::Get : method;
}

std::string CapitalizeHeaderNames(std::string_view header_text) {
  std::string out;
  for (std::string_view line : platform::SplitText(header_text, "\r\n")) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    // Every word start after a dash, and the first character, goes upper case.
    bool word_start = true;
    for (char& c : name) {
      if (word_start) c = UpperAscii(c);
      word_start = (c == '-');
    }
    out += name;
    out += line.substr(colon);
    out += "\r\n";
  }
  if (!out.empty()) out.resize(out.size() - 2);
  return out;
}

std::string CaptureSetCookies(std::string_view header_block) {
  std::string cookies;
  for (std::string_view line : platform::SplitText(header_block, "\r\n")) {
    std::size_t sep = line.find(": ");
    if (sep == std::string_view::npos || line.substr(0, sep) != "Set-Cookie") continue;
    std::string cookie;
    if (line.find(';') == std::string_view::npos) {
      // Every "Set-Cookie:" in any case goes, the rest is the cookie.
      std::string rest;
      std::size_t i = 0;
      constexpr std::string_view kMarker = "Set-Cookie:";
      while (i < line.size()) {
        if (i + kMarker.size() <= line.size() && platform::EqualsIgnoreAsciiCase(line.substr(i, kMarker.size()), kMarker)) {
          i += kMarker.size();
        } else {
          rest += line[i++];
        }
      }
      cookie = std::string(platform::TrimBlanks(rest));
    } else {
      cookie = std::string(platform::TrimBlanks(platform::TextBetween(line, "Set-Cookie:", ";")));
    }
    cookies += cookie;
    cookies += "; ";
  }
  if (!cookies.empty()) cookies.resize(cookies.size() - 2);
  return cookies;
}

CurlTimeouts PhaseTimeouts(long phase_ms) {
  CurlTimeouts t;
  t.phase_ms = phase_ms;
  t.connect_timeout_ms = phase_ms;
  t.low_speed_limit = 1;
  t.low_speed_time_s = std::max(1L, (phase_ms + 999) / 1000);
  t.total_ms = phase_ms;
  return t;
}

CurlTimeouts ObjectFetchTimeouts(int timeout_seconds) {
  if (timeout_seconds == -1) return CurlTimeouts{.library_defaults = true, .total_ms = kDefaultCallLimitMs};
  if (timeout_seconds <= 0) return PhaseTimeouts(15000);
  long long ms = static_cast<long long>(timeout_seconds) * 1000;
  return PhaseTimeouts(ms > LONG_MAX ? LONG_MAX : static_cast<long>(ms));
}

std::string EscapeUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Scheme and authority stay: a host is no place for escapes, and libcurl
  // judges it on its own.
  std::size_t from = 0;
  if (std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    from = url.find_first_of("/?#", scheme + 3);
    if (from == std::string_view::npos) return std::string(url);
  }
  std::string out(url.substr(0, from));
  out.reserve(url.size() + 16);
  for (unsigned char c : url.substr(from)) {
    bool escape = c <= 0x20 || c >= 0x7F;
    for (char bad : std::string_view("\"<>`{}|^")) escape = escape || c == static_cast<unsigned char>(bad);
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace detail {

std::string ProxyForScheme(std::string_view proxy_text, std::string_view scheme) {
  std::string chosen;
  std::size_t i = 0;
  while (i < proxy_text.size()) {
    std::size_t end = proxy_text.find_first_of(" \t;", i);
    if (end == std::string_view::npos) end = proxy_text.size();
    std::string_view entry = proxy_text.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (chosen.empty()) chosen = entry;  // a bare entry serves every scheme
    } else if (platform::EqualsIgnoreAsciiCase(entry.substr(0, eq), scheme)) {
      return std::string(entry.substr(eq + 1));  // a scheme entry wins
    }
  }
  return chosen;
}

std::string CurlHeaderEntry(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && TrimAsciiSpaces(line.substr(colon + 1)).empty()) {
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    return std::string(TrimAsciiSpaces(line.substr(0, colon))) + ";";
  }
  return std::string(line);
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    std::size_t colon = line.find_first_of(":;");
    if (colon != std::string::npos && platform::EqualsIgnoreAsciiCase(TrimAsciiSpaces(std::string_view(line).substr(0, colon)), name)) {
      return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace qorvalin::web
