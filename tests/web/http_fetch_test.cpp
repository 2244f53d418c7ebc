/*
 * Drives HttpFetch against the shared sandbox server. The server logs each request it receives
 * (method, path, headers, body, TLS use and connection) and can be made to misbehave through
 * faults. Tests read that log after a call, so they clear the log or the faults first whenever a
 * count or the last entry matters. The pure URL and header-name helpers are checked first, on
 * their own. The remaining tests cover header completion, method codes, cookie capture and
 * merging, redirects, the header size limit, failures, stopping a call and transport choices.
 */
#include "web/http_fetch.h"

#include "support/loopback_proxy.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace qorvalin::web {
namespace {

using testing::Fault;
using testing::FaultKind;
using testing::Sandbox;

// The User-Agent that goes out when the caller names none; it is sent first on the wire but is not
// part of the returned header text.
constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Answers with fixed Set-Cookie lines, two of them in a spelling that must be ignored.
void InstallCookieJar(Sandbox& sandbox) {
  sandbox.Handle("GET", "/cookie-jar", [](const httplib::Request&, httplib::Response& res) {
    res.headers.emplace("Set-Cookie", "s=9; path=/");
    res.headers.emplace("Set-Cookie", "t=1");
    // Only the two exact-case Set-Cookie lines count; these two spellings check that the match is
    // case-sensitive.
    res.headers.emplace("set-cookie", "lower=1");
    res.headers.emplace("SET-COOKIE", "upper=1; path=/");
    res.set_content("jar", "text/plain");
  });
}

TEST(UrlPartsTest, HostPortAndPathFollowTheAddressRules) {
  struct Case {
    const char* address;
    const char* host;
    const char* host_with_port;
    int port;
    const char* path;
  };
  // A host runs up to the first /, so a query with no path stays in the host and the path becomes
  // /. Without a scheme the port is 80 and https gives 443. A non-numeric port gives 0, while the
  // host-with-port form keeps it. Only the host is lower-cased.
  const Case cases[] = {
      {"http://host:8080/p", "host", "host:8080", 8080, "/p"},
      {"https://host/p", "host", "host", 443, "/p"},
      {"host/p", "host", "host", 80, "/p"},
      {"http://host?x=1", "host?x=1", "host?x=1", 80, "/"},
      {"HTTPS://Shop.Example.COM/A/b?Q=1", "shop.example.com", "shop.example.com", 443, "/A/b?Q=1"},
      {"https://host:8443", "host", "host:8443", 8443, "/"},
      {"http://host:abc/x", "host", "host:abc", 0, "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(UrlHost(c.address), c.host);
    EXPECT_EQ(UrlHost(c.address, true), c.host_with_port);
    EXPECT_EQ(UrlPort(c.address), c.port);
    EXPECT_EQ(UrlPath(c.address), c.path);
  }
}

TEST(CapitalizeHeaderNamesTest, CapitalisesWordStartsAndDropsLinesWithoutColon) {
  EXPECT_EQ(CapitalizeHeaderNames("content-type: a\r\nx-csrf-token: b"), "Content-Type: a\r\nX-Csrf-Token: b");
  EXPECT_EQ(CapitalizeHeaderNames("user-AGENT: c"), "User-AGENT: c");
  // Blank lines and lines without a colon vanish. Only the name before the first colon changes, so
  // the value x:y stays, and letters after a word's start are never lowered.
  EXPECT_EQ(CapitalizeHeaderNames("\r\naccept: x:y\r\nno colon here\r\n\r\nreferer: r"), "Accept: x:y\r\nReferer: r");
  EXPECT_EQ(CapitalizeHeaderNames(""), "");
}

TEST(HttpFetchTest, DefaultGetSendsTheCompletedHeaderTextAndNoBody) {
  Sandbox& sandbox = Sandbox::Shared();
  const std::string url = sandbox.Url("/hello?b=1");
  // post_text is not sent on a GET.
  HttpFetchResult r = HttpFetch(url, {.post_text = "ignored for GET"});

  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.status, 200);
  // The completed text holds the defaults Accept, Referer (the URL itself) and Accept-Language, in
  // that order; User-Agent is not part of it.
  EXPECT_EQ(r.headers, "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn");
  // rfind at 0 checks that the block starts with the status line; the next check makes sure it
  // ends in CR LF.
  EXPECT_EQ(r.returned_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(r.returned_headers.substr(r.returned_headers.size() - 2), "\r\n");
  EXPECT_FALSE(r.cookie.has_value());

  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->tls);
  EXPECT_EQ(got->method, "GET");
  EXPECT_EQ(got->path, "/hello");
  EXPECT_EQ(got->query, "b=1");
  // On the wire the default agent comes first, followed by exactly the returned header text.
  EXPECT_EQ(got->HeadersAfterHost(), std::string("User-Agent: ") + kAgent + "\r\n" + r.headers);
  EXPECT_EQ(got->body, "");
  EXPECT_FALSE(got->HasHeader("Content-Length"));
}

TEST(HttpFetchTest, PostAppendsFormTypeAndFillsPostBytesFromText) {
  Sandbox& sandbox = Sandbox::Shared();
  // false asks for plain HTTP, as the tls check below confirms.
  const std::string url = sandbox.Url("/echo", false);
  HttpFetchResult r = HttpFetch(url, {.method = HttpMethod::Post, .post_text = "a=1&b=2"});

  EXPECT_EQ(r.headers, "Accept: */*\r\nReferer: " + url +
                           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
  // With post_bytes empty, the text is copied into it and sent.
  EXPECT_EQ(r.post_bytes, "a=1&b=2");
  EXPECT_EQ(r.body, "a=1&b=2");
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->tls);
  EXPECT_EQ(got->method, "POST");
  EXPECT_EQ(got->Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(got->HasHeader("Expect"));
}

TEST(HttpFetchTest, MethodCodesAndBodyRules) {
  Sandbox& sandbox = Sandbox::Shared();
  struct Case {
    int method;
    const char* post_text;
    const char* post_bytes;
    const char* wire_method;
    const char* wire_body;
    const char* content_length;  // "" = no such header
  };
  // Codes outside the known set (9 and -1) fall back to GET, and a GET sends neither body.
  // post_bytes wins over post_text when both are set: {1, text, bytes} sends bytes with a length
  // of 5. Every non-GET carries Content-Length, even 0 for an empty body.
  const Case cases[] = {
      {9, "x=1", "", "GET", "", ""},
      {-1, "x=1", "", "GET", "", ""},
      {0, "x=1", "raw", "GET", "", ""},
      {1, "text", "bytes", "POST", "bytes", "5"},
      {1, "", "", "POST", "", "0"},
      {3, "put-body", "", "PUT", "put-body", "8"},
      {5, "", "", "DELETE", "", "0"},
      {4, "", "", "OPTIONS", "", "0"},
      {6, "", "", "TRACE", "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Cleared in each round so that LastRequest is this call's request.
    sandbox.ClearLog();
    HttpFetchResult r = HttpFetch(sandbox.Url("/echo"), {.method = static_cast<HttpMethod>(c.method),
                                                         .post_text = c.post_text,
                                                         .post_bytes = c.post_bytes});
    auto got = sandbox.LastRequest();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->method, c.wire_method);
    EXPECT_EQ(got->body, c.wire_body);
    EXPECT_EQ(got->Header("Content-Length"), c.content_length);
    // Only a GET leaves the caller's post_bytes alone; otherwise it holds what went out.
    if (std::string(c.wire_method) != "GET") EXPECT_EQ(r.post_bytes, c.wire_body);
  }
}

TEST(HttpFetchTest, CookieLineCaptureAndMerge) {
  Sandbox& sandbox = Sandbox::Shared();
  InstallCookieJar(sandbox);
  const std::string url = sandbox.Url("/cookie-jar");

  // Not given: capture only, exact-case "Set-Cookie" lines, attributes dropped.
  HttpFetchResult plain = HttpFetch(url);
  // Attributes after the first ; are dropped, and the two other spellings are ignored.
  EXPECT_EQ(plain.returned_cookie, "s=9; t=1");
  EXPECT_FALSE(plain.cookie.has_value());
  EXPECT_FALSE(sandbox.LastRequest()->HasHeader("Cookie"));

  // Given: sent as the last line, and both texts end up merged.
  HttpFetchResult merged = HttpFetch(url, {.cookie = "a=1; s=3"});
  EXPECT_TRUE(merged.headers.ends_with("\r\nCookie: a=1; s=3")) << merged.headers;
  EXPECT_EQ(sandbox.LastRequest()->Header("Cookie"), "a=1; s=3");
  EXPECT_EQ(merged.returned_cookie, "s=9; t=1; a=1");
  EXPECT_EQ(merged.cookie, "s=9; t=1; a=1");

  // A cookie that carries its own "Cookie:" goes after a bare CR LF.
  HttpFetchResult prefixed = HttpFetch(url, {.cookie = "Cookie: a=1", .merge_cookies = false});
  EXPECT_TRUE(prefixed.headers.ends_with("\r\nCookie: a=1")) << prefixed.headers;
  EXPECT_EQ(prefixed.returned_cookie, "s=9; t=1");
  EXPECT_EQ(prefixed.cookie, "Cookie: a=1");

  // Given but empty: no Cookie line, yet merging happens.
  HttpFetchResult empty = HttpFetch(url, {.cookie = ""});
  EXPECT_FALSE(sandbox.LastRequest()->HasHeader("Cookie"));
  EXPECT_EQ(empty.cookie, "s=9; t=1");
}

TEST(HttpFetchTest, CallerHeadersAreNormalisedAndTheirAgentIsUsed) {
  Sandbox& sandbox = Sandbox::Shared();
  // Names are capitalised and the caller's lines come first. No default Accept is put before
  // Referer, and the caller's agent is the one sent.
  HttpFetchResult r = HttpFetch(sandbox.Url("/hello"), {.headers = "user-agent: Seller/1.0\r\nx-token-id: 7\r\naccept: text/html"});
  EXPECT_TRUE(r.headers.starts_with("User-Agent: Seller/1.0\r\nX-Token-Id: 7\r\nAccept: text/html\r\nReferer: "))
      << r.headers;
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Header("User-Agent"), "Seller/1.0");
  EXPECT_EQ(got->Header("Accept"), "text/html");
  EXPECT_EQ(got->Header("X-Token-Id"), "7");

  // Completion off: exactly the caller's line goes out, no Accept of the library's own.
  sandbox.ClearLog();
  // With completion and normalisation off, only the default agent is added ahead of the caller's
  // line.
  HttpFetch(sandbox.Url("/hello"), {.headers = "x-a: 1", .complete_headers = false, .normalize_header_names = false});
  got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->HeadersAfterHost(), std::string("User-Agent: ") + kAgent + "\r\nx-a: 1");
}

TEST(HttpFetchTest, RedirectsFollowedOrNot) {
  Sandbox& sandbox = Sandbox::Shared();
  // Following the 302 takes a second request, so the log holds two entries.
  HttpFetchResult followed = HttpFetch(sandbox.Url("/redirect?to=/hello"));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "hello");
  EXPECT_EQ(sandbox.Requests().size(), 2u);

  HttpFetchResult stopped = HttpFetch(sandbox.Url("/redirect?to=/hello"), {.cookie = "a=1", .no_redirect = true});
  EXPECT_EQ(stopped.status, 302);
  EXPECT_EQ(stopped.body, "moved");
  EXPECT_NE(stopped.returned_headers.find("Location: /hello\r\n"), std::string::npos);
  // r=1 comes from the redirect answer itself and is merged with the given a=1.
  EXPECT_EQ(stopped.returned_cookie, "r=1; a=1");
  EXPECT_EQ(sandbox.Requests().size(), 3u);
}

TEST(HttpFetchTest, HeaderBlockOver5000BytesIsNotCaptured) {
  Sandbox& sandbox = Sandbox::Shared();
  for (std::size_t size : {std::size_t{5500}, std::size_t{100 * 1024}}) {
    SCOPED_TRACE(size);
    sandbox.ClearFaults();
    // Both sizes are above the 5000-byte limit, from just over it up to 100 KiB.
    sandbox.AddFault({.kind = FaultKind::OversizedHeaders, .path_pattern = "/hello", .size = size});
    HttpFetchResult r = HttpFetch(sandbox.Url("/hello"), {.cookie = "a=1; b=2;"});
    EXPECT_EQ(r.body, "ok");
    // The block is replaced by 5000 blanks and no cookie is read from it. returned_cookie is just
    // the given text with its trailing ; dropped.
    EXPECT_EQ(r.returned_headers, std::string(5000, ' '));
    EXPECT_EQ(r.returned_cookie, "a=1; b=2");
    EXPECT_EQ(r.cookie, "a=1; b=2");
  }
  // Below the limit the block and its cookie are taken.
  sandbox.ClearFaults();
  // 4000 bytes stays under the limit, so the block and its big=1 cookie come through.
  sandbox.AddFault({.kind = FaultKind::OversizedHeaders, .path_pattern = "/hello", .size = 4000});
  HttpFetchResult small = HttpFetch(sandbox.Url("/hello"));
  EXPECT_LT(small.returned_headers.size(), 5000u);
  EXPECT_EQ(small.returned_cookie, "big=1");
}

TEST(HttpFetchTest, FailuresGiveEmptyAnswerAndStillMergeTheCookie) {
  Sandbox& sandbox = Sandbox::Shared();
  // A second server that is stopped straight away leaves a port that refuses connections.
  Sandbox closed_peer({.install_marketplace = false});
  const std::string refused = closed_peer.Url("/hello");
  closed_peer.Stop();

  struct Case {
    const char* name;
    std::optional<FaultKind> fault;
    std::string url;
  };
  // Refused connections, broken answers from sandbox faults and malformed addresses must all end
  // the same way.
  const Case cases[] = {
      {"refused", std::nullopt, refused},
      {"reset before answer", FaultKind::ResetBeforeAnswer, sandbox.Url("/hello")},
      {"reset mid-body", FaultKind::ResetMidBody, sandbox.Url("/hello")},
      {"truncated body", FaultKind::TruncatedBody, sandbox.Url("/hello")},
      {"not http over tls", FaultKind::NotHttp, sandbox.Url("/hello")},
      {"not http plain", FaultKind::NotHttp, sandbox.Url("/hello", false)},
      {"invalid chunked", FaultKind::InvalidChunked, sandbox.Url("/hello")},
      {"no slash after host", std::nullopt, "http://127.0.0.1?x=1"},
      {"no host", std::nullopt, "http:///hello"},
      {"user in host", std::nullopt, "http://user@" + sandbox.HostPort() + "/hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox.ClearFaults();
    if (c.fault) sandbox.AddFault({.kind = *c.fault, .size = 20000});
    HttpFetchResult r = HttpFetch(c.url, {.cookie = "a=1; b=2;", .timeout_seconds = 5});
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.returned_headers, "");
    // Even on failure the given cookie is normalised, as if it had been merged with nothing
    // captured.
    EXPECT_EQ(r.returned_cookie, "a=1; b=2");
    EXPECT_EQ(r.cookie, "a=1; b=2");
  }
}

TEST(HttpFetchTest, SilentPeerEndsAtTheTimeOut) {
  Sandbox& sandbox = Sandbox::Shared();
  auto started = std::chrono::steady_clock::now();
  // The server waits 6000 ms before answering; the 1-second limit must end the call well before
  // that.
  HttpFetchResult r = HttpFetch(sandbox.Url("/slow/6000"), {.timeout_seconds = 1});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(HttpFetchTest, StopTokenAbandonsARunningRequest) {
  Sandbox& sandbox = Sandbox::Shared();
  std::stop_source stop;
  auto started = std::chrono::steady_clock::now();
  // Runs on another thread so that this one can stop it after 200 ms.
  auto pending = std::async(std::launch::async, [&] {
    return HttpFetch(sandbox.Url("/slow/8000"), {.stop = stop.get_token()});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop.request_stop();
  HttpFetchResult r = pending.get();
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A token stopped beforehand sends nothing at all.
  sandbox.ClearLog();
  // The token is still stopped from above, so no request reaches the log.
  HttpFetch(sandbox.Url("/hello"), {.stop = stop.get_token()});
  EXPECT_TRUE(sandbox.Requests().empty());
}

TEST(HttpFetchTest, UntrustedCertificateIsRefused) {
  Sandbox::Shared();
  // A second sandbox whose certificate HttpFetch does not accept, so the call fails before any
  // request is logged.
  Sandbox stranger({.install_marketplace = false});
  HttpFetchResult r = HttpFetch(stranger.Url("/hello"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(stranger.Requests().empty());
  // The same server over plain HTTP answers: only the certificate was refused.
  EXPECT_EQ(HttpFetch(stranger.Url("/hello", false)).body, "hello");
}

TEST(HttpFetchTest, ConnectionsAreReusedUnlessAskedNotTo) {
  Sandbox& sandbox = Sandbox::Shared();
  HttpFetch(sandbox.Url("/hello"));
  HttpFetch(sandbox.Url("/hello"));
  HttpFetch(sandbox.Url("/hello"), {.reuse_connection = false});
  auto log = sandbox.Requests();
  ASSERT_EQ(log.size(), 3u);
  // The first two calls share one connection; the third, with reuse off, opens its own.
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_NE(log[1].connection, log[2].connection);
}

TEST(HttpFetchTest, ThroughALoopbackProxy) {
  Sandbox& sandbox = Sandbox::Shared();
  testing::LoopbackProxy proxy;
  // The test is skipped, not failed, when no local proxy could be started.
  if (!proxy.running()) GTEST_SKIP() << "tinyproxy is not installed (scripts/setup installs it)";
  for (bool https : {false, true}) {
    SCOPED_TRACE(https);
    sandbox.ClearLog();
    HttpFetchResult r = HttpFetch(sandbox.Url("/hello", https), {.proxy = proxy.HostPort()});
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.status, 200);
    // The proxy's answer to CONNECT is not part of the block.
    EXPECT_EQ(r.returned_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // Matches the CONNECT reply's "Established" in either capitalisation.
    EXPECT_EQ(r.returned_headers.find("stablished"), std::string::npos);
    auto got = sandbox.LastRequest();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->tls, https);
  }
}

}  // namespace
}  // namespace qorvalin::web
