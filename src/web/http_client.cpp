#include "web/http_client.h"

#include "platform/ascii_text.h"
#include "platform/file_io.h"
#include "platform/text_helpers.h"
#include "web/endpoints.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>

namespace qorvalin::web {
namespace {

using Clock = std::chrono::steady_clock;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimAsciiSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- libcurl process-wide state -------------------------------------------

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One connection cache (plus DNS and TLS session caches) for every handle of
// the process: the upload run makes hundreds of requests to a few hosts, and
// a reused connection saves the TCP and TLS handshakes.
class SharedCaches {
 public:
  SharedCaches() {
    GlobalInit();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Never cleaned up: handles may still be parked in the pool at exit, and
  // the share must outlive every one of them.
  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCaches*>(self)->mutexes_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCaches*>(self)->mutexes_[Index(data)].unlock();
  }
  static std::size_t Index(curl_lock_data data) {
    auto i = static_cast<std::size_t>(data);
    return i < kLocks ? i : 0;
  }
  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> mutexes_;
};

SharedCaches& Caches() {
  static auto* caches = new SharedCaches();
  return *caches;
}

// An easy handle with its own multi handle. The multi handle lets a stop
// request wake the transfer at once (curl_multi_wakeup) and keeps the parsed
// CA store cached between calls.
struct Slot {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  Slot() : easy(curl_easy_init()), multi(curl_multi_init()) {}
  ~Slot() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

class SlotPool {
 public:
  std::unique_ptr<Slot> Acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto slot = std::move(idle_.back());
        idle_.pop_back();
        return slot;
      }
    }
    GlobalInit();
    return std::make_unique<Slot>();
  }
  void Release(std::unique_ptr<Slot> slot) {
    curl_easy_reset(slot->easy);
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(slot));
  }

 private:
  static constexpr std::size_t kMaxIdle = 16;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

SlotPool& Pool() {
  static auto* pool = new SlotPool();
  return *pool;
}

struct SlotLease {
  std::unique_ptr<Slot> slot = Pool().Acquire();
  ~SlotLease() {
    if (slot) Pool().Release(std::move(slot));
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  }
};

struct Collector {
  const detail::Transfer* transfer = nullptr;
  detail::TransferResult* result = nullptr;
  bool follow = false;            // this hop's redirect is followed here
  bool location_seen = false;     // the answer under way carries a Location line
  bool skip_body = false;         // the answer under way is a redirect to follow
  long long body_bytes = 0;       // taken of the final answer so far
};

// The status code of a status line ("HTTP/1.1 302 Found" -> 302); 0 when none.
long StatusOf(std::string_view status_line) {
  std::size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

bool IsFollowedRedirect(long status) { return status >= 300 && status < 400 && status != 304; }

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collector*>(user);
  const size_t n = size * count;
  if (c->skip_body) return n;  // a redirect's own body is nobody's business
  const long long limit = c->transfer->max_body_bytes;
  if (limit > 0 && c->body_bytes + static_cast<long long>(n) > limit) {
    c->result->body_limit_hit = true;
    return 0;  // aborts the transfer: the call fails like any failed request
  }
  c->body_bytes += static_cast<long long>(n);
  if (c->transfer->body_sink) return c->transfer->body_sink(std::string_view(data, n)) ? n : 0;
  std::string& body = c->result->body;
  if (limit > 0 && body.size() + n > body.capacity()) {
    // Grown by doubling, a body of unannounced length held twice the limit
    // before it was refused, and a doubling that ends just short of the limit
    // is followed by a copy of the whole at the limit. So the body doubles
    // only while another doubling would still fit, then takes the limit at
    // once. (A string's own reserve doubles too; an empty one takes the size
    // asked.)
    const auto most = static_cast<std::size_t>(limit);
    std::size_t capacity = std::max(body.size() + n, 2 * body.capacity());
    if (capacity > most / 2) capacity = most;
    std::string grown;
    grown.reserve(capacity);
    grown.append(body);
    body.swap(grown);
  }
  body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collector*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer starts (after a redirect or a 100 Continue): only the
    // final answer's block is kept.
    c->result->status_line = std::string(line);
    c->result->header_lines.clear();
    c->location_seen = false;
    c->skip_body = false;
  } else if (line.empty()) {
    c->skip_body = c->follow && c->location_seen && IsFollowedRedirect(StatusOf(c->result->status_line));
  } else {
    if (line.size() > 9 && platform::EqualsIgnoreAsciiCase(line.substr(0, 9), "location:")) c->location_seen = true;
    if (c->transfer->keep_response_headers) c->result->header_lines.emplace_back(line);
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t download_total, curl_off_t download_now, curl_off_t, curl_off_t) {
  auto* c = static_cast<Collector*>(user);
  if (c->transfer->on_progress && !c->skip_body) c->transfer->on_progress(download_now, download_total);
  return c->transfer->stop.stop_requested() ? 1 : 0;
}

// TLS trust: the system store plus the extra CA file of the endpoints table.
void ApplyTrust(CURL* easy, const std::string& ca_file, std::string& blob_storage) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file.empty()) return;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info->capath != nullptr) {
    // The system store stays reachable through its folder while the bundle
    // file is swapped for the extra CA file.
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, info->capath);
    return;
  }
  // No system folder: hand libcurl the system bundle and the extra file as one.
  if (info->cainfo != nullptr) {
    if (auto bundle = platform::ReadWholeFile(info->cainfo)) blob_storage = *bundle + "\n";
  }
  if (auto extra = platform::ReadWholeFile(platform::ToPath(ca_file))) blob_storage += *extra;
  curl_blob blob{blob_storage.data(), blob_storage.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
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

namespace {

// Host and port of an address as libcurl reads it, lower-cased; "" when it
// cannot be read.
std::string HostAndPort(const std::string& url) {
  CURLU* parts = curl_url();
  if (parts == nullptr) return {};
  std::string out;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = platform::LowerAscii(host) + ":" + port;
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parts);
  return out;
}

bool IsHttps(std::string_view url) { return platform::EqualsIgnoreAsciiCase(url.substr(0, 8), "https://"); }
bool IsHttp(std::string_view url) { return platform::EqualsIgnoreAsciiCase(url.substr(0, 7), "http://"); }

// What changes from one redirect hop to the next.
struct Hop {
  std::string url;
  std::string method;
  bool head_only = false;
  bool sends_body = false;
  bool first_host = true;  // still on the host first asked
};

// Sets every option of one hop on a freshly reset handle.
void ConfigureHop(CURL* easy, const Transfer& t, const Hop& hop, long remaining_ms, Collector& collector,
                  HeaderList& headers, HeaderList& proxy_headers, std::string& blob_storage) {
  curl_easy_setopt(easy, CURLOPT_SHARE, Caches().get());
  curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An explicit empty proxy also keeps the http_proxy environment out.
  curl_easy_setopt(easy, CURLOPT_PROXY, t.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  // Redirects are followed by RunTransfer itself, hop by hop; libcurl must
  // never invent a Referer of its own.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
  if (!t.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, t.user_agent.c_str());

  // The caller's lines go out as given; libcurl's own Accept, Content-Type
  // and Expect lines are kept out so the server sees exactly those lines.
  for (const std::string& line : t.headers) {
    // The length on the wire is the body's own: a stale length line from a
    // caller's fixed header text would cut the body or stall the server.
    if (HasHeader({line}, "Content-Length")) continue;
    // The address a request came from, the session cookie and credentials
    // are for the host first asked only (libcurl's own following kept the
    // last two from other hosts; this keeps all three).
    if (!hop.first_host && (HasHeader({line}, "Referer") || HasHeader({line}, "Cookie") ||
                            HasHeader({line}, "Authorization"))) {
      continue;
    }
    headers.Add(CurlHeaderEntry(line));
  }
  if (!HasHeader(t.headers, "Accept")) headers.Add("Accept:");
  if (hop.sends_body && !HasHeader(t.headers, "Content-Type")) headers.Add("Content-Type:");
  headers.Add("Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  for (const std::string& line : t.proxy_headers) proxy_headers.Add(CurlHeaderEntry(line));
  if (proxy_headers.list != nullptr) curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxy_headers.list);

  if (!t.proxy_user.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t.proxy_user.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t.proxy_password.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
  }
  if (!t.server_user.empty() && hop.first_host) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, t.server_user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, t.server_password.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }

  if (hop.head_only) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (hop.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (hop.method != "GET" || hop.sends_body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  if (hop.sends_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body->data());
  }

  if (!t.timeouts.library_defaults) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, t.timeouts.connect_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, t.timeouts.low_speed_limit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, t.timeouts.low_speed_time_s);
  }
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remaining_ms);
  // An announced length over the limit is refused before a byte of it is read.
  if (t.max_body_bytes > 0) curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_body_bytes));
  if (!t.reuse_connection) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }

  ApplyTrust(easy, GetEndpoints().ca_file, blob_storage);

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collector);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &collector);
}

// Runs the configured handle to its end; CURLE_ABORTED_BY_CALLBACK when the
// stop token fired or the deadline passed without libcurl noticing.
CURLcode Perform(CURL* easy, CURLM* multi, const std::stop_token& stop, Clock::time_point deadline) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode outcome = CURLE_ABORTED_BY_CALLBACK;
  {
    // A stop request wakes the poll below at once.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (!stop.stop_requested()) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int queued = 0;
      bool done = false;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          outcome = msg->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      // libcurl keeps the deadline itself; this is only the backstop.
      if (Clock::now() > deadline + std::chrono::seconds(1)) break;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return outcome;
}

}  // namespace

TransferResult RunTransfer(const Transfer& t) {
  TransferResult result;
  if (t.stop.stop_requested()) return result;

  Caches();
  SlotLease lease;
  CURL* easy = lease.slot->easy;
  CURLM* multi = lease.slot->multi;
  if (easy == nullptr || multi == nullptr) return result;

  const long total_ms = t.timeouts.total_ms > 0 ? t.timeouts.total_ms : kDefaultCallLimitMs;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);
  constexpr int kMaxRedirects = 10;

  Hop hop{.url = EscapeUrl(t.url), .method = t.method, .head_only = t.head_only,
          .sends_body = t.body.has_value() && !t.head_only};
  const std::string origin = HostAndPort(hop.url);
  for (int redirects = 0;; ++redirects) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return TransferResult{};

    Collector collector{.transfer = &t, .result = &result, .follow = t.follow_redirects};
    HeaderList headers;
    HeaderList proxy_headers;
    std::string blob_storage;
    curl_easy_reset(easy);
    ConfigureHop(easy, t, hop, static_cast<long>(remaining), collector, headers, proxy_headers, blob_storage);
    const CURLcode outcome = Perform(easy, multi, t.stop, deadline);
    if (outcome != CURLE_OK) {
      // A failed or abandoned transfer hands back nothing: a short body must
      // never pass for a whole answer.
      // A fresh result: assigning an empty one would keep the body's memory.
      TransferResult failed;
      failed.body_limit_hit = result.body_limit_hit || outcome == CURLE_FILESIZE_EXCEEDED;
      return failed;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
    if (!collector.skip_body || next == nullptr) {
      result.status = status;
      result.completed = true;
      result.from_first_host = HostAndPort(hop.url) == origin;
      return result;
    }

    // A redirect to follow: judged before anything is sent to its target.
    std::string target = EscapeUrl(next);
    const bool secure_to_plain = IsHttps(hop.url) && !IsHttps(target);
    if (redirects >= kMaxRedirects || secure_to_plain || !(IsHttps(target) || IsHttp(target))) return TransferResult{};
    if (hop.first_host && HostAndPort(target) != origin) hop.first_host = false;
    const bool to_get = (status == 303 && !hop.head_only) || ((status == 301 || status == 302) && hop.method == "POST");
    if (to_get) {
      hop.method = "GET";
      hop.sends_body = false;
    }
    hop.url = std::move(target);
    result.status_line.clear();
    result.header_lines.clear();
  }
}

}  // namespace detail
}  // namespace qorvalin::web
