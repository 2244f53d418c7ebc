#include "web/transfer_engine.h"

#include "platform/ascii_text.h"
#include "platform/file_io.h"
#include "platform/text_helpers.h"
#include "web/endpoints.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace qorvalin::web::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Idle connections the process keeps for reuse, over every host.
constexpr long kCachedConnections = 64;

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
  Slot() : easy(curl_easy_init()), multi(curl_multi_init()) {
    // libcurl closes the oldest idle connection of the cache whenever the
    // cache holds more than the limit of the multi handle a transfer ends on,
    // which is four per transfer in that handle unless set: with a few hosts
    // and several transfers in flight, that closed the very connections the
    // next requests wanted.
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kCachedConnections);
  }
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
  const Transfer* transfer = nullptr;
  TransferResult* result = nullptr;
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


// Wakes a multi handle's poll (curl_multi_wakeup may be called from any thread).
struct WakeMulti {
  CURLM* multi;
  void operator()() const noexcept { curl_multi_wakeup(multi); }
};

// One transfer on its way: its easy handle, the hop under way and what the
// answer has brought so far.
struct Active {
  std::size_t id = 0;
  const Transfer* transfer = nullptr;
  std::unique_ptr<Slot> slot;
  TransferResult result;
  Collector collector;
  std::unique_ptr<HeaderList> headers;
  std::unique_ptr<HeaderList> proxy_headers;
  std::string blob_storage;
  Hop hop;
  std::string origin;
  Clock::time_point deadline;
  int redirects = 0;
  bool in_multi = false;
  bool ended = false;
  bool request_sent = false;
  std::optional<std::stop_callback<WakeMulti>> wake;
};

constexpr int kMaxRedirects = 10;

}  // namespace

struct TransferEngine::Impl {
  SlotLease base;  // its multi handle runs every transfer of the engine
  std::vector<std::unique_ptr<Active>> actives;
  std::vector<std::size_t> ended;  // since the last Run returned them
  std::size_t running = 0;
  std::atomic<bool> woken{false};

  CURLM* multi() const { return base.slot->multi; }

  void End(Active& a, std::size_t id) {
    if (a.in_multi) {
      curl_multi_remove_handle(multi(), a.slot->easy);
      a.in_multi = false;
    }
    a.ended = true;
    a.result.request_sent = a.request_sent;
    a.wake.reset();
    if (a.slot) Pool().Release(std::move(a.slot));
    a.headers.reset();
    a.proxy_headers.reset();
    --running;
    ended.push_back(id);
  }

  // A failed or abandoned transfer hands back nothing: a short body must
  // never pass for a whole answer.
  void Fail(Active& a, std::size_t id, bool limit_hit = false) {
    // A fresh result: assigning an empty one would keep the body's memory.
    TransferResult failed;
    failed.body_limit_hit = limit_hit;
    a.result = std::move(failed);
    End(a, id);
  }

  void StartHop(Active& a, std::size_t id) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(a.deadline - Clock::now()).count();
    if (remaining <= 0) return Fail(a, id);
    CURL* easy = a.slot->easy;
    a.collector = Collector{.transfer = a.transfer, .result = &a.result, .follow = a.transfer->follow_redirects};
    a.headers = std::make_unique<HeaderList>();
    a.proxy_headers = std::make_unique<HeaderList>();
    a.blob_storage.clear();
    curl_easy_reset(easy);
    ConfigureHop(easy, *a.transfer, a.hop, static_cast<long>(remaining), a.collector, *a.headers, *a.proxy_headers,
                 a.blob_storage);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&a));
    if (curl_multi_add_handle(multi(), easy) != CURLM_OK) return Fail(a, id);
    a.in_multi = true;
  }

  // A hop has ended: the answer is taken, or the redirect it asks for is
  // judged before anything is sent to its target.
  void HopDone(Active& a, std::size_t id, CURLcode outcome) {
    CURL* easy = a.slot->easy;
    curl_multi_remove_handle(multi(), easy);
    a.in_multi = false;
    long request_bytes = 0;
    if (curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes > 0)
      a.request_sent = true;
    if (outcome != CURLE_OK)
      return Fail(a, id, a.result.body_limit_hit || outcome == CURLE_FILESIZE_EXCEEDED);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
    if (!a.collector.skip_body || next == nullptr) {
      a.result.status = status;
      a.result.completed = true;
      a.result.from_first_host = HostAndPort(a.hop.url) == a.origin;
      return End(a, id);
    }
    std::string target = EscapeUrl(next);
    const bool secure_to_plain = IsHttps(a.hop.url) && !IsHttps(target);
    if (a.redirects >= kMaxRedirects || secure_to_plain || !(IsHttps(target) || IsHttp(target)))
      return Fail(a, id);
    if (a.hop.first_host && HostAndPort(target) != a.origin) a.hop.first_host = false;
    const bool to_get = (status == 303 && !a.hop.head_only) || ((status == 301 || status == 302) && a.hop.method == "POST");
    if (to_get) {
      a.hop.method = "GET";
      a.hop.sends_body = false;
    }
    a.hop.url = std::move(target);
    a.result.status_line.clear();
    a.result.header_lines.clear();
    ++a.redirects;
    StartHop(a, id);
  }
};

TransferEngine::TransferEngine() : impl_(std::make_unique<Impl>()) { Caches(); }

TransferEngine::~TransferEngine() {
  for (std::size_t id = 0; id < impl_->actives.size(); ++id) {
    Active& a = *impl_->actives[id];
    if (!a.ended) impl_->Fail(a, id);
  }
}

std::size_t TransferEngine::Add(const Transfer& t) {
  Impl& e = *impl_;
  const std::size_t id = e.actives.size();
  e.actives.push_back(std::make_unique<Active>());
  Active& a = *e.actives.back();
  a.id = id;
  a.transfer = &t;
  ++e.running;
  if (t.stop.stop_requested() || e.multi() == nullptr) {
    e.Fail(a, id);
    return id;
  }
  a.slot = Pool().Acquire();
  if (a.slot->easy == nullptr) {
    e.Fail(a, id);
    return id;
  }
  const long total_ms = t.timeouts.total_ms > 0 ? t.timeouts.total_ms : kDefaultCallLimitMs;
  a.deadline = Clock::now() + std::chrono::milliseconds(total_ms);
  a.hop = Hop{.url = EscapeUrl(t.url), .method = t.method, .head_only = t.head_only,
              .sends_body = t.body.has_value() && !t.head_only};
  a.origin = HostAndPort(a.hop.url);
  // A stop request wakes the poll at once.
  a.wake.emplace(t.stop, WakeMulti{e.multi()});
  e.StartHop(a, id);
  return id;
}

std::vector<std::size_t> TransferEngine::Run(std::chrono::milliseconds max_wait, const std::stop_token& stop) {
  Impl& e = *impl_;
  std::optional<std::stop_callback<WakeMulti>> wake_on_stop;
  if (stop.stop_possible()) wake_on_stop.emplace(stop, WakeMulti{e.multi()});
  const Clock::time_point until = Clock::now() + max_wait;
  // Also with nothing in flight: a Wake() from another thread may be what
  // the caller waits for.
  while (e.ended.empty() && !stop.stop_requested()) {
    int still_running = 0;
    if (curl_multi_perform(e.multi(), &still_running) != CURLM_OK) {
      for (std::size_t id = 0; id < e.actives.size(); ++id)
        if (!e.actives[id]->ended) e.Fail(*e.actives[id], id);
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(e.multi(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* data = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&data));
      auto* a = static_cast<Active*>(data);
      if (a != nullptr && !a->ended && a->in_multi) e.HopDone(*a, a->id, msg->data.result);
    }
    // libcurl keeps each deadline itself; this is only the backstop. A
    // transfer whose own stop fired is given up here as well.
    const Clock::time_point now = Clock::now();
    Clock::time_point next_check = until;
    for (std::size_t id = 0; id < e.actives.size(); ++id) {
      Active& a = *e.actives[id];
      if (a.ended) continue;
      const Clock::time_point backstop = a.deadline + std::chrono::seconds(1);
      if (now > backstop || a.transfer->stop.stop_requested()) {
        e.Fail(a, id);
        continue;
      }
      next_check = std::min(next_check, backstop);
    }
    if (!e.ended.empty() || now >= until) break;
    if (e.woken.exchange(false)) break;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_check - now).count();
    const int wait_ms = static_cast<int>(std::clamp<long long>(wait, 1, 1000));
    if (curl_multi_poll(e.multi(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) break;
    if (e.woken.exchange(false)) break;
  }
  std::vector<std::size_t> out;
  out.swap(e.ended);
  return out;
}

TransferResult TransferEngine::Take(std::size_t id) {
  if (id >= impl_->actives.size() || !impl_->actives[id]->ended) return {};
  return std::move(impl_->actives[id]->result);
}

bool TransferEngine::Ended(std::size_t id) const { return id < impl_->actives.size() && impl_->actives[id]->ended; }

std::size_t TransferEngine::running() const { return impl_->running; }

void TransferEngine::Wake() {
  impl_->woken = true;
  if (impl_->multi() != nullptr) curl_multi_wakeup(impl_->multi());
}

TransferResult RunTransfer(const Transfer& t) {
  if (t.stop.stop_requested()) return {};
  TransferEngine engine;
  const std::size_t id = engine.Add(t);
  while (!engine.Ended(id) && !t.stop.stop_requested()) engine.Run(std::chrono::hours(1), t.stop);
  // A stopped transfer is abandoned with the engine and hands back nothing.
  if (!engine.Ended(id)) return {};
  return engine.Take(id);
}

}  // namespace qorvalin::web::detail
