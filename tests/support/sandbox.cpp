#include "support/sandbox.h"

#include "platform/ascii_text.h"
#include "support/test_ca.h"
#include "web/endpoints.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace qorvalin::testing {
namespace {

// Also used, in whole seconds, as the socket's receive and send timeouts.
constexpr int kReadTimeoutMs = 10000;
// How long a connection may sit without a byte before it is closed, both before its first request
// and between keep-alive requests.
constexpr int kKeepAliveMs = 5000;
// Waits are cut into slices this long, so a stop or a drop is noticed within about 100 ms.
constexpr int kPollSliceMs = 100;

// One accepted connection, plain or TLS. The bytes handed to the HTTP parser
// are kept per request, which is how the log gets the header lines in the
// order they arrived (the parser's own header map is sorted).
struct Connection {
  // Keep serves further requests; Close ends with a normal close after the answer; Reset ends with
  // a reset (zero linger).
  enum class End { Keep, Close, Reset };

  int fd = -1;
  std::uint64_t id = 0;
  SSL* ssl = nullptr;
  std::string buffer;
  // Index of the first buffered byte not yet handed out; bytes before it are erased on the next
  // Fill.
  std::size_t buffer_pos = 0;
  // Bytes handed to the parser while head is empty, which is what head is copied from.
  std::string consumed;
  std::string head;
  // Set after a fault wrote its raw answer, so httplib's own response writes go nowhere.
  bool discard_writes = false;
  bool dropped = false;  // closed by Sandbox::DropIdleConnections
  bool closed_by_peer = false;
  End end = End::Keep;
  // Points at the server's stopping flag, so waits end when the server stops.
  const std::atomic<bool>* stopping = nullptr;

  // Counts unread bytes in buffer plus decrypted bytes OpenSSL holds, which a poll on the socket
  // would not report.
  std::size_t Buffered() const { return buffer.size() - buffer_pos + (ssl ? SSL_pending(ssl) : 0); }

  // Waits until the socket has data, in slices so a stopping server is noticed
  // (and, given `drop`, a change of it since `seen`).
  bool WaitReadable(int timeout_ms, const std::atomic<std::uint64_t>* drop = nullptr, std::uint64_t seen = 0) const {
    if (Buffered() > 0) return true;
    for (int waited = 0; waited < timeout_ms; waited += kPollSliceMs) {
      if (stopping && stopping->load()) return false;
      // drop differing from seen means DropIdleConnections was called since this wait began.
      if (drop && drop->load() != seen) return false;
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, kPollSliceMs);
      if (n > 0) return true;
      // An interrupted poll just goes on to the next slice; any other poll error ends the wait.
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

  // Reads more bytes into the buffer: >0 read, 0 end of stream, <0 error.
  ssize_t Fill() {
    // Returns -1 when no data comes within 10 s or the server stops.
    if (!WaitReadable(kReadTimeoutMs)) return -1;
    char chunk[16384];
    ssize_t n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_by_peer = true;
      // For TLS, a clean close_notify counts as end of stream (0) and other failures pass n
      // through; for plain recv, 0 is end and -1 is error. Either way closed_by_peer ends Serve
      // after the current request.
      return ssl && SSL_get_error(ssl, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN ? 0 : n;
    }
    // The consumed prefix is dropped before appending, so the buffer does not grow over a long
    // connection.
    buffer.erase(0, buffer_pos);
    buffer_pos = 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return n;
  }

  bool RawWrite(std::string_view bytes) {
    while (!bytes.empty()) {
      // Loops over partial writes; MSG_NOSIGNAL keeps a plain send to a closed peer from raising
      // SIGPIPE.
      ssize_t n = ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                      : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

// Set by Serve to the connection its thread is handling, so callbacks httplib runs on the same
// thread can reach the raw connection.
thread_local Connection* t_connection = nullptr;

// httplib reads a body only for the methods that usually carry one; a body
// sent with GET, OPTIONS or TRACE is taken off the connection here, so it
// shows in the log and does not spoil the next request.
std::string TakeUnclaimedBody(const httplib::Request& req) {
  // Methods whose body httplib reads itself; for these req.body is returned as is.
  static const std::set<std::string> kRead = {"POST", "PUT", "PATCH", "DELETE", "PRI"};
  Connection* c = t_connection;
  if (c == nullptr || kRead.count(req.method) != 0 || !req.body.empty()) return req.body;
  std::size_t length = 0;
  try {
    // A missing Content-Length reads as 0; one that is not a number gives an empty body and
    // nothing is read.
    length = std::stoul(req.get_header_value("Content-Length", 0).empty() ? "0" : req.get_header_value("Content-Length"));
  } catch (...) {
    return {};
  }
  std::string body;
  while (body.size() < length) {
    // Takes bytes straight from the connection buffer, refilling when it is empty, and stops early
    // at end of stream or error, so the body can be shorter than announced.
    if (c->buffer_pos == c->buffer.size() && c->Fill() <= 0) break;
    std::size_t n = std::min(length - body.size(), c->buffer.size() - c->buffer_pos);
    body.append(c->buffer, c->buffer_pos, n);
    c->buffer_pos += n;
  }
  return body;
}
// The sandbox made by Shared(), which Stop tells apart from sandboxes a test makes itself.
Sandbox* g_shared = nullptr;
// Ids start at 1, so 0 in a log entry means no connection was known.
std::atomic<std::uint64_t> g_next_connection{1};

class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& c) : c_(c) {}
  bool is_readable() const override { return c_.WaitReadable(kReadTimeoutMs); }
  bool is_writable() const override {
    pollfd p{c_.fd, POLLOUT, 0};
    return ::poll(&p, 1, kReadTimeoutMs) > 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (c_.buffer_pos == c_.buffer.size()) {
      ssize_t n = c_.Fill();
      if (n <= 0) return n;
    }
    std::size_t n = std::min(size, c_.buffer.size() - c_.buffer_pos);
    std::memcpy(ptr, c_.buffer.data() + c_.buffer_pos, n);
    if (c_.head.empty()) c_.consumed.append(ptr, n);  // the head only; bodies stay out
    c_.buffer_pos += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    // Reports the whole write as done while sending nothing, so httplib's answer after a raw fault
    // answer never reaches the client.
    if (c_.discard_writes) return static_cast<ssize_t>(size);
    return c_.RawWrite(std::string_view(ptr, size)) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  // Leaves ip and port unchanged when the address cannot be read.
  void Address(bool remote, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int rc = remote ? getpeername(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len)
                    : getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(addr.sin_port);
  }
  Connection& c_;
};

// Splits the first line at its first and last space into method and target, and the target at '?'
// into path and query. Each later line up to the empty one becomes a name and value, the value
// trimmed of spaces and tabs, kept in order with duplicates. "GET /a?b=1 HTTP/1.1\r\nHost:
// x\r\n\r\n" gives GET, path /a, query b=1 and one header Host = x.
LoggedRequest ParseHead(std::string_view head) {
  LoggedRequest entry;
  entry.head = std::string(head);
  std::size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    if (first) {
      first = false;
      std::size_t sp1 = line.find(' ');
      std::size_t sp2 = line.rfind(' ');
      entry.method = std::string(line.substr(0, sp1));
      std::string_view target = sp1 == std::string_view::npos ? "" : line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t q = target.find('?');
      entry.path = std::string(target.substr(0, q));
      if (q != std::string_view::npos) entry.query = std::string(target.substr(q + 1));
      continue;
    }
    // A line without a colon becomes a header whose name is the whole line and whose value is
    // empty.
    std::size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    entry.headers.emplace_back(std::string(name), std::string(value));
  }
  return entry;
}

// Resets the log and the faults at every test start; stops the shared
// sandbox and removes its folder when the test program ends.
class SandboxListener : public ::testing::EmptyTestEventListener {
 public:
  explicit SandboxListener(Sandbox& sandbox) : sandbox_(sandbox) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    sandbox_.ClearLog();
    sandbox_.ClearFaults();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { sandbox_.Stop(); }

 private:
  Sandbox& sandbox_;
};

// Deterministic letters for tests to compare: index 0 is 'a', 1 is 'h', 2 is 'o', and 26 is 'b',
// since i / 26 shifts each block of 26 by one.
std::string FillerPattern(std::size_t size) {
  std::string out(size, 'x');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return out;
}

}  // namespace

// ---- LoggedRequest -----------------------------------------------------------

std::string LoggedRequest::Header(std::string_view name) const {
  // Name matching ignores ASCII case and the first match wins; a missing header and an empty value
  // both give "", which HasHeader tells apart.
  for (const auto& [key, value] : headers) {
    if (platform::EqualsIgnoreAsciiCase(key, name)) return value;
  }
  return {};
}

bool LoggedRequest::HasHeader(std::string_view name) const {
  for (const auto& header : headers) {
    if (platform::EqualsIgnoreAsciiCase(header.first, name)) return true;
  }
  return false;
}

std::string LoggedRequest::HeadersAfterHost() const {
  // Gives every header but Host, in arrival order, as "Name: value" lines joined by CRLF, with no
  // trailing CRLF.
  std::string out;
  for (const auto& [key, value] : headers) {
    if (platform::EqualsIgnoreAsciiCase(key, "Host")) continue;
    if (!out.empty()) out += "\r\n";
    out += key + ": " + value;
  }
  return out;
}

// ---- the HTTP server ---------------------------------------------------------

// httplib (built as a library) listens with a backlog of 5. A run opens more
// connections than that at once (four pictures, their signatures, the category
// search); the kernel drops the SYNs beyond the backlog when the accept loop is
// a moment late, and the client sends them again only after a second. Calling
// listen() again on the listening socket widens its backlog.
static void WidenListenBacklog(int port) {
  // Checks descriptors 0 to 1023; sockets accepted on the port share its local port, but only the
  // listening one has SO_ACCEPTCONN set, so only it gets the wider backlog.
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) ::listen(fd, 256);
  }
}

// httplib's server with our own connection handling: one port for TLS and
// plain HTTP, the raw request head captured, and raw answers for faults.
class Sandbox::Server : public httplib::Server {
 public:
  // Accepts TLS 1.2 or later with the issued certificate and throws when the context or
  // certificate fails; AUTO_RETRY makes reads on the blocking socket retry internally instead of
  // returning early for records that carry no data.
  explicit Server(ServerIdentity identity) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) throw std::runtime_error("sandbox: no TLS context");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx_, SSL_MODE_AUTO_RETRY);
    if (SSL_CTX_use_certificate(ctx_, identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, identity.key.get()) != 1) {
      throw std::runtime_error("sandbox: certificate not accepted");
    }
    // Each connection occupies one of 32 pool threads for its whole life, so at most 32
    // connections are served at once.
    new_task_queue = [] { return new httplib::ThreadPool(32); };
  }
  ~Server() override { SSL_CTX_free(ctx_); }

  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> drop_idle{0};  // a new value closes the connections waiting for a request
  std::atomic<int> idle{0};                 // connections waiting for their next request
  std::atomic<int> dropping{0};             // dropped connections not closed yet
  std::function<void()> latency;  // waits the sandbox's latency (see Sandbox::SetLatency)

 private:
  bool process_and_close_socket(socket_t sock) override {
    // These bound every blocking recv, send, SSL_read and SSL_write on the socket to 10 s.
    timeval tv{kReadTimeoutMs / 1000, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Head and body leave in separate writes: without this the client's
    // delayed ACK holds every answer for 40 ms.
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    Connection c;
    c.fd = sock;
    c.id = g_next_connection++;
    c.stopping = &stopping;
    // The handshakes of a new connection cost a round trip on a real line.
    if (latency) latency();
    // A connection that sends nothing within the keep-alive time is closed unserved.
    if (c.WaitReadable(kKeepAliveMs)) {
      unsigned char first = 0;
      // MSG_PEEK leaves the byte in the socket for the TLS handshake or the HTTP parser.
      bool tls = ::recv(sock, &first, 1, MSG_PEEK) == 1 && first == 0x16;  // TLS handshake record
      bool ready = true;
      if (tls) {
        c.ssl = SSL_new(ctx_);
        SSL_set_fd(c.ssl, sock);
        ready = SSL_accept(c.ssl) == 1;
        // A failed handshake closes the connection; OpenSSL's error queue is cleared first so its
        // errors do not show up in later calls on this thread.
        if (!ready) ERR_clear_error();
      }
      if (ready) Serve(c);
    }
    Close(c);
    // dropping is lowered only after the socket is closed, so DropIdleConnections keeps waiting
    // until then.
    if (c.dropped) --dropping;
    return true;
  }

  void Serve(Connection& c) {
    t_connection = &c;
    ConnectionStream stream(c);
    for (;;) {
      if (stopping) break;
      // drop_idle is read before the connection counts as idle, so any drop made from here on ends
      // its wait.
      const std::uint64_t seen = drop_idle.load();
      ++idle;
      const bool readable = c.WaitReadable(kKeepAliveMs, &drop_idle, seen);
      // A dropped connection counts as dropping until its socket is closed:
      // a client that sent a request on it meanwhile would meet a reset. It
      // ends with a reset itself: libcurl takes a TLS connection with a
      // close_notify waiting for a live one and would send its next request
      // there.
      if (!readable && drop_idle.load() != seen) {
        c.dropped = true;
        c.end = Connection::End::Reset;
        ++dropping;
      }
      --idle;
      if (!readable) break;
      // Cleared per request so each log entry carries only its own head.
      c.consumed.clear();
      c.head.clear();
      bool closed = false;
      bool served = process_request(stream, false, closed, [&c](httplib::Request& req) {
        // Runs once the head is in: the bytes consumed so far are exactly it.
        c.head = c.consumed;
        // An internal header Dispatch reads to fill LoggedRequest::tls; it is set on httplib's
        // request, not in the logged head.
        req.set_header("X-Sandbox-Tls", c.ssl ? "1" : "0");
        // httplib refuses form bodies over 8 kB (a constant of the compiled
        // library) and takes multipart bodies apart (refusing some forms real
        // services accept); such bodies are passed through unparsed instead
        // and the type is restored before a handler sees the request.
        std::string type = req.get_header_value("Content-Type");
        // A urlencoded body with Content-Length 9000, or any multipart body, is relabelled; a
        // urlencoded body of 8000 bytes is parsed by httplib as usual.
        if ((type.rfind("application/x-www-form-urlencoded", 0) == 0 &&
             std::atoll(req.get_header_value("Content-Length").c_str()) > 8192) ||
            type.rfind("multipart/form-data", 0) == 0) {
          req.headers.erase("Content-Type");
          req.set_header("Content-Type", "application/x-sandbox-large-form");
          req.set_header("X-Sandbox-Form-Type", type);
        }
      });
      // Ends on a parse failure, a request asking to close, a peer that hung up, or an end a fault
      // chose.
      if (!served || closed || c.closed_by_peer || c.end != Connection::End::Keep) break;
    }
    t_connection = nullptr;
  }

  static void Close(Connection& c) {
    // Zero linger makes close send a reset and skips the TLS close_notify; otherwise a TLS
    // connection sends close_notify and a plain close follows.
    if (c.end == Connection::End::Reset) {
      linger l{1, 0};  // close with RST instead of FIN
      setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else if (c.ssl != nullptr) {
      SSL_shutdown(c.ssl);
    }
    if (c.ssl != nullptr) SSL_free(c.ssl);
    ERR_clear_error();
    ::shutdown(c.fd, c.end == Connection::End::Reset ? SHUT_RDWR : SHUT_WR);
    ::close(c.fd);
  }

  SSL_CTX* ctx_ = nullptr;
};

// ---- Sandbox -----------------------------------------------------------------

Sandbox& Sandbox::Shared() {
  // Built once on first call and never deleted, so its folder is removed by Stop at program end.
  // The endpoints file is written and the environment variable set before ReloadEndpoints, so the
  // program under test reads the sandbox's addresses.
  static Sandbox* shared = [] {
    auto* sandbox = new Sandbox();
    g_shared = sandbox;
    sandbox->WriteEndpointsFile(sandbox->endpoints_file());
    setenv("QORVALIN_ENDPOINTS", sandbox->endpoints_file().c_str(), 1);
    web::ReloadEndpoints();
    ::testing::UnitTest::GetInstance()->listeners().Append(new SandboxListener(*sandbox));
    return sandbox;
  }();
  return *shared;
}

Sandbox::Sandbox(SandboxOptions options) {
  // Ignored for the whole process, so a write to a closed TLS connection returns an error instead
  // of ending the program.
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
  if (options.folder.empty()) {
    std::string templ = (std::filesystem::temp_directory_path() / "qv-sandbox-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("sandbox: no temp folder");
    folder_ = templ;
    own_folder_ = true;
  } else {
    folder_ = options.folder;
    std::filesystem::create_directories(folder_);
  }

  TestCa ca;
  // The CA is written first, so ca_file() exists for the endpoints file and for clients.
  if (!ca.WritePem(ca_file())) throw std::runtime_error("sandbox: CA file not written");
  server_ = std::make_unique<Server>(ca.IssueServerCertificate());

  latency_ms_ = options.latency.count();
  server_->latency = [this] {
    // latency_ms_ is read on each call, so SetLatency applies to later connections and requests;
    // Stop cuts the wait short.
    if (const long long ms = latency_ms_.load(); ms > 0) InterruptibleWait(std::chrono::milliseconds(ms));
  };
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
  // Every path goes to Dispatch; the choice among sandbox routes is made there, not by httplib.
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Put(".*", dispatch);
  server_->Delete(".*", dispatch);
  server_->Options(".*", dispatch);
  server_->Patch(".*", dispatch);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Methods httplib has no route table for are logged and refused here.
    if (req.method == "TRACE" || req.method == "CONNECT") {
      LoggedRequest entry = ParseHead(t_connection ? t_connection->head : "");
      entry.body = TakeUnclaimedBody(req);
      entry.tls = req.get_header_value("X-Sandbox-Tls") == "1";
      entry.connection = t_connection ? t_connection->id : 0;
      Log(std::move(entry));
      res.status = 405;
      res.set_content("method not served", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Request bodies of up to 64 MiB are accepted.
  server_->set_payload_max_length(64 * 1024 * 1024);

  // A requested port gives -1 when it cannot be bound; otherwise any free port is taken. Either
  // failure throws.
  port_ = options.port > 0 ? (server_->bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                           : server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("sandbox: cannot listen on 127.0.0.1");
  WidenListenBacklog(port_);
  // The server listens on its own thread; the loop below spins until it runs, so requests sent
  // right after construction are accepted.
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Dispatch searches routes newest first, so marketplace routes added after the builtins win when
  // both match a path.
  InstallBuiltins();
  if (options.install_marketplace) InstallMarketplaceEndpoints(*this);
}

Sandbox::~Sandbox() {
  Stop();
  if (own_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// Runs only once under the mutex. The notify wakes InterruptibleWait in slow handlers and latency
// waits, and the stopping flag ends WaitReadable within a poll slice, so pool threads finish
// before stop and join return.
void Sandbox::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_->stopping = true;
  server_->stop();
  if (listener_.joinable()) listener_.join();
  // The shared sandbox is never destroyed, so its own folder is removed here instead.
  if (own_folder_ && this == g_shared) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void Sandbox::SetLatency(std::chrono::milliseconds latency) { latency_ms_ = latency.count(); }

void Sandbox::DropIdleConnections() {
  // A new drop_idle value makes every idle connection close with a reset; the loop then waits up
  // to 100 × 20 ms, about 2 seconds, for none to be idle or still closing.
  ++server_->drop_idle;
  for (int i = 0; i < 100 && (server_->idle.load() > 0 || server_->dropping.load() > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::chrono::milliseconds Sandbox::latency() const { return std::chrono::milliseconds(latency_ms_.load()); }

// Counts distinct connection ids per scheme and Host: three https requests to one host on
// connections 4, 4 and 7 give 2.
std::map<std::string, std::size_t> ConnectionsPerOrigin(const std::vector<LoggedRequest>& requests) {
  std::map<std::string, std::set<std::uint64_t>> seen;
  for (const LoggedRequest& r : requests) seen[(r.tls ? "https://" : "http://") + r.Header("Host")].insert(r.connection);
  std::map<std::string, std::size_t> out;
  for (const auto& [origin, ids] : seen) out[origin] = ids.size();
  return out;
}

void Sandbox::InterruptibleWait(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Returns after the delay, or as soon as Stop sets stopping_.
  stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

std::string Sandbox::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Sandbox::Url(std::string_view path, bool https) const {
  std::string out = (https ? "https://" : "http://") + HostPort();
  if (path.empty() || path.front() != '/') out += '/';
  out += path;
  return out;
}

void Sandbox::Handle(std::string method, std::string path_pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  // The pattern is compiled once here; an invalid pattern makes std::regex throw. Later routes
  // take precedence in Dispatch.
  routes_.push_back(Route{std::move(method), std::regex(path_pattern), std::move(handler)});
}

std::vector<LoggedRequest> Sandbox::Requests() const {
  std::lock_guard lock(mutex_);
  // A copy, taken under the lock, so callers can read it while the server keeps logging.
  return log_;
}

std::optional<LoggedRequest> Sandbox::LastRequest() const {
  std::lock_guard lock(mutex_);
  if (log_.empty()) return std::nullopt;
  return log_.back();
}

void Sandbox::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void Sandbox::AddFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void Sandbox::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void Sandbox::Log(LoggedRequest entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}

std::string Sandbox::EndpointsIni(const std::map<std::string, std::string>& overrides) const {
  const std::string base = Url("", true).substr(0, Url("", true).size() - 1);
  std::map<std::string, std::string> values;
  for (std::string_view key : web::EndpointKeys()) {
    std::string k(key);
    if (k.size() > 5 && k.substr(k.size() - 5) == "_host") values[k] = HostPort();
  }
  // The registrable domains recognise product addresses; they keep the real
  // marketplace names unless a test overrides them.
  values["maker_site"] = base;
  values["ad_site"] = base;
  values["ad_link"] = base + "/ad/link";
  values["icon_address_1"] = base + "/icons/1.png";
  values["icon_address_2"] = base + "/icons/2.png";
  values["group_link"] = base + "/group";
  values["help_address"] = base + "/help";
  values["component_list_address"] = base + "/components/list.txt";
  std::string ca = ca_file().string();
  // A "ca_file" override goes to the [tls] section; other overrides replace or add values, but
  // only keys listed by EndpointKeys are written.
  for (const auto& [key, value] : overrides) {
    if (key == "ca_file") {
      ca = value;
    } else {
      values[key] = value;
    }
  }
  std::ostringstream out;
  out << "[endpoints]\n";
  web::Endpoints defaults;
  for (std::string_view key : web::EndpointKeys()) {
    auto it = values.find(std::string(key));
    // Keys with no sandbox value or override keep the default Endpoints value.
    out << key << " = " << (it != values.end() ? it->second : *web::EndpointField(defaults, key)) << "\n";
  }
  out << "[tls]\nca_file = " << ca << "\n";
  return out.str();
}

bool Sandbox::WriteEndpointsFile(const std::filesystem::path& file,
                                 const std::map<std::string, std::string>& overrides) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << EndpointsIni(overrides);
  // False when the file could not be opened or written.
  return static_cast<bool>(out);
}

void Sandbox::Dispatch(const httplib::Request& req, httplib::Response& res) {
  // The unclaimed body is taken first and the request logged before latency and faults, so faulted
  // requests show in the log too.
  std::string body = TakeUnclaimedBody(req);
  LoggedRequest entry = ParseHead(t_connection ? t_connection->head : "");
  entry.body = body;
  entry.tls = req.get_header_value("X-Sandbox-Tls") == "1";
  entry.connection = t_connection ? t_connection->id : 0;
  Log(std::move(entry));
  // A per-request latency, on top of the one each new connection waits.
  server_->latency();

  if (ApplyFault(req, res)) return;

  Route route;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    // Searched newest first; "*" matches any method, and HEAD is served by GET routes.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      bool method_ok = it->method == "*" || it->method == req.method || (req.method == "HEAD" && it->method == "GET");
      if (method_ok && std::regex_match(req.path, it->pattern)) {
        // The route is copied so its handler runs outside the lock and may itself call Handle or
        // Log.
        route = *it;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    res.status = 404;
    res.set_content("no sandbox handler for " + req.method + " " + req.path, "text/plain");
    return;
  }
  // req is const, so a copy gets the taken body and, for relabelled forms, its original
  // Content-Type back.
  httplib::Request copy = req;
  copy.body = std::move(body);
  if (copy.has_header("X-Sandbox-Form-Type")) {
    std::string type = copy.get_header_value("X-Sandbox-Form-Type");
    copy.headers.erase("Content-Type");
    copy.headers.erase("X-Sandbox-Form-Type");
    copy.set_header("Content-Type", type);
  }
  // Fills matches from the route's pattern, which handlers read as req.matches[1] and so on.
  std::regex_match(copy.path, copy.matches, route.pattern);
  route.handler(copy, res);
}

bool Sandbox::ApplyFault(const httplib::Request& req, httplib::Response& res) {
  std::optional<Fault> hit;
  {
    std::lock_guard lock(mutex_);
    // The first fault in list order whose pattern matches and whose times is not 0 is used; a
    // positive times is counted down per hit, so times 1 fires once, while a negative one never
    // runs out.
    for (Fault& fault : faults_) {
      if (fault.times == 0 || !std::regex_match(req.path, std::regex(fault.path_pattern))) continue;
      if (fault.times > 0) --fault.times;
      hit = fault;
      break;
    }
  }
  if (!hit) return false;
  Connection* c = t_connection;
  // Writes bytes straight to the connection, then discards httplib's own answer and sets how the
  // connection ends.
  auto raw = [c](std::string_view bytes, Connection::End end) {
    if (c == nullptr) return;
    c->RawWrite(bytes);
    c->discard_writes = true;
    c->end = end;
  };
  std::string body = FillerPattern(hit->size);
  switch (hit->kind) {
    case FaultKind::Delay:
      // Only waits; returning false lets the request go on to its route.
      InterruptibleWait(hit->delay);
      return false;
    case FaultKind::ResetBeforeAnswer:
      // Nothing is written; the connection is just reset.
      raw("", Connection::End::Reset);
      return true;
    case FaultKind::ResetMidBody:
      // Announces the full length but sends half: size 1000 gives Content-Length 1000, 500 bytes,
      // then a reset.
      raw("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2),
          Connection::End::Reset);
      return true;
    case FaultKind::TruncatedBody:
      // The same half body, but with Connection: close and a normal close, so the client meets end
      // of stream early.
      raw("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body.substr(0, body.size() / 2),
          Connection::End::Close);
      return true;
    case FaultKind::NotHttp:
      // The length is given explicitly because the literal contains a NUL byte, which would end it
      // if taken as a C string.
      raw(std::string("\x00\xff\x13garbage that is no answer at all\r\n\r\n", 37), Connection::End::Close);
      return true;
    case FaultKind::InvalidChunked:
      // A valid first chunk, then a size line "zz" that is not hexadecimal.
      raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\nzz\r\nnot a chunk\r\n0\r\n\r\n",
          Connection::End::Close);
      return true;
    case FaultKind::OversizedHeaders: {
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: big=1; path=/\r\n";
      int n = 0;
      // Filler lines are added until the head plus 4 reaches size; each is cut to the room left
      // and holds at most 200 value bytes, so a large size gives many lines.
      while (head.size() + 4 < hit->size) {
        std::string line = "X-Filler-" + std::to_string(n++) + ": ";
        std::size_t room = hit->size - head.size() - 4;
        std::size_t value = std::min<std::size_t>(room > line.size() + 2 ? room - line.size() - 2 : 1, 200);
        head += line + std::string(value, 'f') + "\r\n";
      }
      raw(head + "Content-Length: 2\r\nConnection: close\r\n\r\nok", Connection::End::Close);
      return true;
    }
    case FaultKind::Redirect:
      // Status and Location are used as given; httplib writes the answer.
      res.status = hit->status;
      res.set_header("Location", hit->location);
      return true;
  }
  return false;
}

void Sandbox::InstallBuiltins() {
  Handle("GET", "/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  Handle("*", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, req.get_header_value("Content-Type").empty() ? "application/octet-stream"
                                                                            : req.get_header_value("Content-Type"));
  });
  Handle("*", "/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // /status/418 answers 418 with the body "status 418".
    res.status = std::stoi(req.matches[1].str());
    res.set_content("status " + req.matches[1].str(), "text/plain");
  });
  Handle("GET", "/bytes/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // /bytes/1000 answers with the first 1000 bytes of the filler pattern.
    res.set_content(FillerPattern(std::stoul(req.matches[1].str())), "application/octet-stream");
  });
  // One Set-Cookie line per "c" parameter, in order, values as given.
  Handle("*", "/set-cookie", [](const httplib::Request& req, httplib::Response& res) {
    for (std::size_t i = 0; i < req.get_param_value_count("c"); ++i) {
      // res.headers keeps duplicate names, so /set-cookie?c=a%3D1&c=b%3D2 gives two Set-Cookie
      // lines.
      res.headers.emplace("Set-Cookie", req.get_param_value("c", i));
    }
    res.set_content("ok", "text/plain");
  });
  Handle("*", "/redirect", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    // Without "to" the redirect goes to /hello, and each redirect also sets cookie r=1.
    res.set_header("Location", req.has_param("to") ? req.get_param_value("to") : "/hello");
    res.headers.emplace("Set-Cookie", "r=1; path=/");
    res.set_content("moved", "text/plain");
  });
  Handle("GET", "/slow/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
    // /slow/250 answers after 250 ms, or at once when the sandbox stops.
    InterruptibleWait(std::chrono::milliseconds(std::stoi(req.matches[1].str())));
    res.set_content("slow", "text/plain");
  });
}

}  // namespace qorvalin::testing
