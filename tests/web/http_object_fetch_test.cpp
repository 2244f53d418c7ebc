/*
 * Exercises HttpObjectFetch against the shared sandbox and its request log, together with
 * ObjectFetchTimeouts, which turns a seconds value into the limits handed to libcurl. The results
 * have the same fields as HttpFetch's but follow different rules. User-Agent is part of the
 * returned header text, and the returned block has no status line. A 100 KiB header block arrives
 * whole, an empty cookie still sends a Cookie line, a GET can carry a string body, and credentials
 * can be aimed at the proxy or the server. BlackHole stands in for a host that never answers a
 * connection attempt.
 */
#include "web/http_object_fetch.h"

#include "web/text_helpers.h"

#include "support/loopback_proxy.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qorvalin::web {
namespace {

using testing::FaultKind;
using testing::Sandbox;

constexpr const char* kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(ObjectFetchTimeoutsTest, SecondsMapOntoLibcurlLimits) {
  struct Case {
    int seconds;
    bool library_defaults;
    long phase_ms;
    long low_speed_time_s;
  };
  // Positive seconds become milliseconds, with a floor of 1 byte per second over the same span
  // (600 gives 600 000 ms and 600 s). 0 and negatives other than -1 mean 15 s, and -1 keeps
  // libcurl's own values.
  const Case cases[] = {
      {600, false, 600000, 600},
      {0, false, 15000, 15},
      {-5, false, 15000, 15},
      {1, false, 1000, 1},
      {-1, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    CurlTimeouts t = ObjectFetchTimeouts(c.seconds);
    EXPECT_EQ(t.library_defaults, c.library_defaults);
    EXPECT_EQ(t.phase_ms, c.phase_ms);
    // The limit bounds the whole call too; libcurl's defaults have none, so the program's applies.
    EXPECT_EQ(t.total_ms, c.library_defaults ? kDefaultCallLimitMs : c.phase_ms);
    if (!c.library_defaults) {
      EXPECT_EQ(t.connect_timeout_ms, c.phase_ms);
      EXPECT_EQ(t.low_speed_limit, 1);
      EXPECT_EQ(t.low_speed_time_s, c.low_speed_time_s);
    }
  }
  // Absent is the same as 0.
  EXPECT_EQ(HttpObjectFetchOptions{}.timeout_seconds, 0);
}

TEST(HttpObjectFetchTest, DefaultGetSetsTheFourDefaultHeaders) {
  Sandbox& sandbox = Sandbox::Shared();
  const std::string url = sandbox.Url("/hello?b=1");
  HttpObjectFetchResult r = HttpObjectFetch(url);

  // Four lines in this order, with the agent last; the wire carries exactly this after Host.
  const std::string expected = "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + kAgentLine;
  EXPECT_EQ(r.headers, expected);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.status, 200);
  // Header lines only, no status line, each ending in CR LF.
  EXPECT_EQ(r.returned_headers.find("HTTP/"), std::string::npos);
  EXPECT_NE(r.returned_headers.find("Content-Length: 5\r\n"), std::string::npos);
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->HeadersAfterHost(), expected);
  EXPECT_FALSE(got->HasHeader("Cookie"));
}

TEST(HttpObjectFetchTest, KeepAliveLineIsNeverPassedOn) {
  Sandbox& sandbox = Sandbox::Shared();
  HttpObjectFetchResult r = HttpObjectFetch(
      sandbox.Url("/echo"),
      {.method = HttpMethod::Post, .post_text = "{}", .headers = "content-type: application/json\r\nconnection: keep-alive"});
  EXPECT_EQ(r.body, "{}");
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Header("Content-Type"), "application/json");
  // The Connection line is removed before sending, yet r.headers still shows it, capitalised and
  // ended with CR LF.
  EXPECT_FALSE(got->HasHeader("Connection"));
  EXPECT_EQ(r.headers.rfind("Content-Type: application/json\r\nConnection: keep-alive\r\n", 0), 0u);
}

TEST(HttpObjectFetchTest, CookieHeaderRules) {
  Sandbox& sandbox = Sandbox::Shared();
  const std::string url = sandbox.Url("/set-cookie?c=s%3D9%3B%20path%3D%2F&c=t%3D1");

  HttpObjectFetchResult prefixed = HttpObjectFetch(url, {.cookie = "Cookie: a=1", .merge_cookies = false});
  // Only the "Cookie:" prefix is cut, so the blank after it stays in the value and gives two
  // blanks on the wire.
  EXPECT_EQ(prefixed.cookie, " a=1");
  EXPECT_NE(sandbox.LastRequest()->head.find("\r\nCookie:  a=1\r\n"), std::string::npos);
  EXPECT_EQ(prefixed.returned_cookie, "s=9; t=1");

  // The same merge as HttpFetch: captured items come first, s=3 gives way to s=9, and a=1 is
  // appended.
  HttpObjectFetchResult merged = HttpObjectFetch(url, {.cookie = "a=1; s=3"});
  EXPECT_EQ(merged.returned_cookie, "s=9; t=1; a=1");
  EXPECT_EQ(merged.cookie, "s=9; t=1; a=1");

  // Given empty: the header still goes out, with an empty value.
  HttpObjectFetchResult empty = HttpObjectFetch(url, {.cookie = ""});
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->HasHeader("Cookie"));
  EXPECT_EQ(got->Header("Cookie"), "");
  EXPECT_EQ(empty.cookie, "s=9; t=1");

  // Without a cookie nothing is sent and cookie stays empty, though returned_cookie is still
  // filled.
  HttpObjectFetchResult absent = HttpObjectFetch(url);
  EXPECT_FALSE(sandbox.LastRequest()->HasHeader("Cookie"));
  EXPECT_EQ(absent.returned_cookie, "s=9; t=1");
  EXPECT_FALSE(absent.cookie.has_value());
}

TEST(HttpObjectFetchTest, BodyRulesAndStatus) {
  Sandbox& sandbox = Sandbox::Shared();
  struct Case {
    int method;
    const char* post_text;
    const char* post_bytes;
    const char* wire_method;
    const char* wire_body;
    const char* content_type;
  };
  // A string body goes out even on a GET. POST adds the form Content-Type even with an empty body,
  // while PUT with post_bytes adds none. 12, outside the known codes, acts as GET. post_bytes in
  // the result holds what was sent.
  const Case cases[] = {
      {0, "", "", "GET", "", ""},
      {0, "q=1", "", "GET", "q=1", ""},  // a string body goes out even on a GET
      {1, "text", "bytes", "POST", "bytes", "application/x-www-form-urlencoded"},
      {1, "", "", "POST", "", "application/x-www-form-urlencoded"},
      {3, "", "\x01\x02", "PUT", "\x01\x02", ""},
      {12, "", "", "GET", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    sandbox.ClearLog();
    HttpObjectFetchResult r = HttpObjectFetch(
        sandbox.Url("/status/201"),
        {.method = static_cast<HttpMethod>(c.method), .post_text = c.post_text, .post_bytes = c.post_bytes});
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "status 201");
    EXPECT_EQ(r.post_bytes, c.wire_body);
    auto got = sandbox.LastRequest();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->method, c.wire_method);
    EXPECT_EQ(got->body, c.wire_body);
    EXPECT_EQ(got->Header("Content-Type"), c.content_type);
  }
  // HEAD returns the status but no body.
  HttpObjectFetchResult head = HttpObjectFetch(sandbox.Url("/hello"), {.method = HttpMethod::Head});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(sandbox.LastRequest()->method, "HEAD");
}

TEST(HttpObjectFetchTest, AStaleLengthLineNeverCutsTheBody) {
  // The store's fixed header text carries a length of its own; the body wins.
  Sandbox& sandbox = Sandbox::Shared();
  sandbox.ClearLog();
  const std::string body(120, 'x');
  HttpObjectFetchResult r = HttpObjectFetch(
      sandbox.Url("/status/200"),
      {.method = HttpMethod::Post, .post_text = body, .headers = "content-length: 34\r\ncontent-type: application/json"});
  EXPECT_EQ(r.status, 200);
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, body);
  // The length sent is computed from the actual body.
  EXPECT_EQ(got->Header("Content-Length"), "120");
}

TEST(HttpObjectFetchTest, RedirectsFollowedOrNot) {
  Sandbox& sandbox = Sandbox::Shared();
  HttpObjectFetchResult followed = HttpObjectFetch(sandbox.Url("/redirect?to=/status/202"));
  EXPECT_EQ(followed.status, 202);
  HttpObjectFetchResult stopped = HttpObjectFetch(sandbox.Url("/redirect?to=/status/202"), {.no_redirect = true});
  EXPECT_EQ(stopped.status, 302);
  EXPECT_EQ(stopped.returned_cookie, "r=1");
  // Three requests: two for the followed redirect and one for the stopped one.
  EXPECT_EQ(sandbox.Requests().size(), 3u);
}

TEST(HttpObjectFetchTest, LargeBodyAndLargeHeaderBlockArriveWhole) {
  Sandbox& sandbox = Sandbox::Shared();
  // 5 MiB, which is 5 242 880 bytes, must arrive complete.
  HttpObjectFetchResult big = HttpObjectFetch(sandbox.Url("/bytes/5242880"));
  EXPECT_EQ(big.status, 200);
  ASSERT_EQ(big.body.size(), 5242880u);
  EXPECT_EQ(big.body.substr(0, 4), "ahov");

  // Uploads of that size go out whole as well.
  std::string upload(5 * 1024 * 1024, 'u');
  HttpObjectFetchResult echoed = HttpObjectFetch(sandbox.Url("/echo"), {.method = HttpMethod::Post, .post_bytes = upload});
  EXPECT_EQ(echoed.body.size(), upload.size());

  // A 100 KiB block, far past HttpFetch's 5000-byte cut, comes through here together with its
  // cookie.
  sandbox.AddFault({.kind = FaultKind::OversizedHeaders, .path_pattern = "/hello", .size = 100 * 1024});
  HttpObjectFetchResult headers = HttpObjectFetch(sandbox.Url("/hello"));
  EXPECT_EQ(headers.body, "ok");
  EXPECT_GT(headers.returned_headers.size(), 100u * 1000);
  EXPECT_EQ(headers.returned_cookie, "big=1");
}

TEST(HttpObjectFetchTest, FailuresGiveStatusZeroAndStillMergeTheCookie) {
  Sandbox& sandbox = Sandbox::Shared();
  Sandbox stranger({.install_marketplace = false});
  struct Case {
    const char* name;
    std::optional<FaultKind> fault;
    std::string url;
  };
  // Untrusted certificates, broken answers, addresses without a scheme or host, and a non-HTTP
  // scheme must all fail the same way.
  const Case cases[] = {
      {"untrusted certificate", std::nullopt, stranger.Url("/hello")},
      {"reset mid-body", FaultKind::ResetMidBody, sandbox.Url("/hello")},
      {"truncated body", FaultKind::TruncatedBody, sandbox.Url("/hello")},
      {"not http", FaultKind::NotHttp, sandbox.Url("/hello")},
      {"invalid chunked", FaultKind::InvalidChunked, sandbox.Url("/hello", false)},
      {"no scheme", std::nullopt, sandbox.HostPort() + "/hello"},
      {"no host", std::nullopt, "https:///hello"},
      {"other scheme", std::nullopt, "file:///etc/hostname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox.ClearFaults();
    if (c.fault) sandbox.AddFault({.kind = *c.fault, .size = 20000});
    HttpObjectFetchResult r = HttpObjectFetch(c.url, {.cookie = "a=1; b=2;", .timeout_seconds = 5});
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.returned_headers, "");
    // The given cookie is still normalised, dropping its trailing ;.
    EXPECT_EQ(r.returned_cookie, "a=1; b=2");
    EXPECT_EQ(r.cookie, "a=1; b=2");
  }
  // The handshake failed, so the untrusted server never saw a request.
  EXPECT_TRUE(stranger.Requests().empty());
}

// A listener whose accept queue is full: the next connection attempt gets no
// answer at all, as from an unreachable host.
class BlackHole {
 public:
  BlackHole() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in a zeroed address lets the system choose a free loopback port, which getsockname
    // then reports back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // More non-blocking connects than a backlog of 0 admits fill the queue, and they are never
    // accepted, so later attempts get no reply.
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  // Closes the fillers and then the listener, which frees the port.
  ~BlackHole() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  // Stays -1 until the socket call in the constructor.
  int listener_ = -1;
  int port_ = 0;
  // Kept open for the object's lifetime so that the accept queue stays full.
  std::vector<int> fillers_;
};

TEST(HttpObjectFetchTest, TimeOutsEndSilentPeers) {
  Sandbox& sandbox = Sandbox::Shared();
  auto started = std::chrono::steady_clock::now();
  // The server delays its answer by 6000 ms. timeout_seconds 1 must end the call, and the cookie
  // comes back as given.
  HttpObjectFetchResult slow = HttpObjectFetch(sandbox.Url("/slow/6000"), {.cookie = "a=1", .timeout_seconds = 1});
  EXPECT_EQ(slow.status, 0);
  EXPECT_EQ(slow.cookie, "a=1");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  BlackHole hole;
  started = std::chrono::steady_clock::now();
  HttpObjectFetchResult unreachable =
      HttpObjectFetch("http://127.0.0.1:" + std::to_string(hole.port()) + "/x", {.timeout_seconds = 1});
  EXPECT_EQ(unreachable.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(HttpObjectFetchTest, ProxyCredentialsReachTheProxyOnly) {
  Sandbox& sandbox = Sandbox::Shared();
  const std::string user = "seller";
  const std::string password = "proxy-pass-for-tests";
  // A proxy that demands these credentials.
  testing::LoopbackProxy proxy(user, password);
  if (!proxy.running()) GTEST_SKIP() << "tinyproxy is not installed (scripts/setup installs it)";

  for (bool https : {false, true}) {
    SCOPED_TRACE(https);
    sandbox.ClearLog();
    HttpObjectFetchResult ok = HttpObjectFetch(
        sandbox.Url("/hello", https), {.proxy = proxy.HostPort(), .proxy_user = user, .proxy_password = password});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    auto got = sandbox.LastRequest();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->tls, https);
    EXPECT_FALSE(got->HasHeader("Proxy-Authorization")) << "proxy credentials leaked to the server";
    // The Basic line is not part of the caller's header text either.
    EXPECT_EQ(ok.headers.find("Proxy-Authorization"), std::string::npos);

    HttpObjectFetchResult wrong = HttpObjectFetch(
        sandbox.Url("/hello", https), {.proxy = proxy.HostPort(), .proxy_user = user, .proxy_password = "wrong"});
    EXPECT_EQ(wrong.body.find("hello"), std::string::npos);
    // Plain requests get the proxy's refusal page; a refused tunnel is no answer at all.
    if (https) {
      EXPECT_EQ(wrong.status, 0);
    } else {
      EXPECT_TRUE(wrong.status == 401 || wrong.status == 407) << wrong.status;
    }

    // A proxy without a user name sets no credentials at all.
    HttpObjectFetchResult anonymous = HttpObjectFetch(sandbox.Url("/hello", https), {.proxy = proxy.HostPort()});
    EXPECT_EQ(anonymous.body.find("hello"), std::string::npos);
    if (https) {
      EXPECT_EQ(anonymous.status, 0);
    } else {
      EXPECT_TRUE(anonymous.status == 401 || anonymous.status == 407) << anonymous.status;
    }
  }
}

TEST(HttpObjectFetchTest, ServerCredentialsAnswerTheServersChallenge) {
  Sandbox& sandbox = Sandbox::Shared();
  testing::LoopbackProxy proxy;
  if (!proxy.running()) GTEST_SKIP() << "tinyproxy is not installed (scripts/setup installs it)";
  const std::string user = "seller";
  const std::string password = "server-pass-for-tests";
  // What the handler accepts: "Basic " followed by the base64 of user:password.
  const std::string expected = "Basic " + Base64Encode(user + ":" + password);
  sandbox.Handle("GET", "/members-only", [expected](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != expected) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"sandbox\"");
      return;
    }
    res.set_content("welcome", "text/plain");
  });
  // credential_target sends the same user and password to the server, where they answer its 401
  // challenge; the proxy here needs no credentials.
  HttpObjectFetchResult r = HttpObjectFetch(sandbox.Url("/members-only"),
                                            {.proxy = proxy.HostPort(), .proxy_user = user, .proxy_password = password,
                                             .credential_target = CredentialTarget::Server});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "welcome");
}

}  // namespace
}  // namespace qorvalin::web
