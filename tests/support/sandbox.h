#pragma once

// The sandbox marketplace: one HTTPS and plain-HTTP server on 127.0.0.1 (both
// on the same port: a TLS handshake is told apart by its first byte), signed
// by a test CA made for the run, answering like the marketplaces and the
// maker's services. Every request it receives is logged (method, path, query,
// headers in arrival order, body) and faults can be switched on per test.
//
// Adding an endpoint
// ------------------
// 1. Put the handlers in a file of your own, tests/support/sandbox_<area>.cpp:
//
//      #include "support/sandbox.h"
//      namespace qorvalin::testing {
//      void InstallPinduoduoPictureStore(Sandbox& sandbox) {
//        sandbox.Handle("POST", "/api/galerie/upload", [](const httplib::Request& req, httplib::Response& res) {
//          res.set_content(R"({"success":true})", "application/json");
//        });
//      }
//      }
//
//    Patterns are regular expressions on the decoded path (whole match);
//    groups land in req.matches. Method "*" takes every method; a "GET"
//    handler also answers HEAD. A later registration of the same route wins,
//    so a test may replace an endpoint's answer for itself.
// 2. Declare the function below under "Marketplace endpoints" and call it from
//    InstallMarketplaceEndpoints in tests/support/sandbox_endpoints.cpp (the
//    library is static: a file nobody calls into would not be linked).
// 3. In a test: `auto& sandbox = Sandbox::Shared();` starts the server, writes
//    the endpoints file pointing every role at it (HTTPS trusted through the
//    test CA), sets QORVALIN_ENDPOINTS and reloads the endpoint table. The
//    log and the faults are cleared at the start of every test.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qorvalin::testing {

struct LoggedRequest {
  std::string method;
  std::string path;   // as on the request line, before "?" (not decoded)
  std::string query;  // the text after "?", not decoded; "" when none
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order, names as sent
  std::string head;   // request line and header lines exactly as received
  std::string body;
  bool tls = false;
  std::uint64_t connection = 0;  // one number per TCP connection: shows reuse

  // The first value of the header (name compared ignoring case); "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The header lines after Host, "Name: value" joined by CR LF.
  std::string HeadersAfterHost() const;
};

enum class FaultKind {
  Delay,             // waits `delay`, then answers normally
  ResetBeforeAnswer, // connection reset without a byte of answer
  ResetMidBody,      // status and headers for `size` bytes, half of them, then a reset
  TruncatedBody,     // declares `size` bytes, sends half, closes cleanly
  NotHttp,           // bytes that are no HTTP at all, then close
  InvalidChunked,    // chunked answer with a chunk size that is no number
  OversizedHeaders,  // a header block of `size` bytes, then a small body
  Redirect,          // `status` with Location `location`
};

struct Fault {
  FaultKind kind = FaultKind::Delay;
  std::string path_pattern = ".*";  // regular expression on the decoded path
  std::chrono::milliseconds delay{0};
  std::size_t size = 1000;
  std::string location = "/hello";
  int status = 302;
  int times = -1;                   // requests it applies to; -1 = until cleared
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

struct SandboxOptions {
  int port = 0;                           // 0 = any free port
  bool install_marketplace = true;        // the marketplace endpoints of InstallMarketplaceEndpoints
  std::filesystem::path folder = {};      // for the CA and endpoints files; empty = a new temp folder
  // Added to every answer, and once more to a new connection before its
  // first answer (its handshakes), so that a run can be tried at the pace of
  // a real line: 50 ms is a home line to the marketplace.
  std::chrono::milliseconds latency{0};
};

class Sandbox {
 public:
  // The sandbox of the test program, started on first use (see the top of this file).
  static Sandbox& Shared();

  // A server of its own with its own CA. Unless it is the shared one, nothing
  // trusts that CA: it serves as a peer with an untrusted certificate.
  explicit Sandbox(SandboxOptions options = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:port", the value of every host role.
  std::string HostPort() const;
  // Full address of a path (which may carry a query) on this server.
  std::string Url(std::string_view path = "/", bool https = true) const;

  // Registers a handler; see the top of this file.
  void Handle(std::string method, std::string path_pattern, Handler handler);

  // Every request received since the log was last cleared, oldest first.
  std::vector<LoggedRequest> Requests() const;
  // The latest request received; nothing when none.
  std::optional<LoggedRequest> LastRequest() const;
  void ClearLog();

  void AddFault(Fault fault);
  void ClearFaults();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path ca_file() const { return folder_ / "sandbox-ca.pem"; }
  std::filesystem::path endpoints_file() const { return folder_ / "endpoints.ini"; }

  // The endpoints ini pointing every host role and every maker's address at
  // this server, with the CA file; `overrides` replaces single keys.
  std::string EndpointsIni(const std::map<std::string, std::string>& overrides = {}) const;
  bool WriteEndpointsFile(const std::filesystem::path& file,
                          const std::map<std::string, std::string>& overrides = {}) const;

  // Stops serving; open connections end within a fraction of a second.
  void Stop();

  // Sleeps up to `delay`, returning early when the server stops.
  void InterruptibleWait(std::chrono::milliseconds delay);

  // Closes every connection that waits for its next request, so that what a
  // client does next starts without connections in its cache.
  void DropIdleConnections();

  // The latency of SandboxOptions, changed for the requests that follow.
  void SetLatency(std::chrono::milliseconds latency);
  std::chrono::milliseconds latency() const;

 private:
  class Server;
  friend class Server;
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };

  void Dispatch(const httplib::Request& req, httplib::Response& res);
  bool ApplyFault(const httplib::Request& req, httplib::Response& res);
  void Log(LoggedRequest entry);
  void InstallBuiltins();

  std::filesystem::path folder_;
  bool own_folder_ = false;
  int port_ = 0;
  std::unique_ptr<Server> server_;
  std::thread listener_;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<Route> routes_;
  std::vector<LoggedRequest> log_;
  std::vector<Fault> faults_;
  std::atomic<long long> latency_ms_{0};
};

// The TCP connections the requests came on, per origin as the client named it
// ("https://" or "http://" + the Host line): how many connections a client
// opened to each host.
std::map<std::string, std::size_t> ConnectionsPerOrigin(const std::vector<LoggedRequest>& requests);

// Marketplace endpoints, installed on every sandbox unless switched off.
// Each area adds its Install function here and calls it from
// InstallMarketplaceEndpoints (tests/support/sandbox_endpoints.cpp).
void InstallMarketplaceEndpoints(Sandbox& sandbox);

// The back-office login pages of the store windows' browsers: the Pinduoduo
// merchant "/goods/goods_list" (redirects to "/login" until logged in) and the
// Weidian seller "/loginNew/"; a login sets session cookies, HttpOnly among them
// ("PASS_ID=sbx-<n>", "wdtoken=sbx-<n>").
void InstallStoreLoginPages(Sandbox& sandbox);

// The Weidian picture-library API (sandbox_weidian.h).
void InstallWeidianEndpoints(Sandbox& sandbox);

// The maker's version file, component list and downloads (sandbox_maker.h).
void InstallMakerEndpoints(Sandbox& sandbox);

// The Pinduoduo store-management endpoints (sandbox_pinduoduo_store.h).
void InstallPinduoduoStoreEndpoints(Sandbox& sandbox);

}  // namespace qorvalin::testing
