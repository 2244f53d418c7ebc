// The bounds every request keeps against a hostile or broken peer: a whole-call
// deadline, a body limit, escaped addresses and careful redirects.
#include "web/download.h"
#include "web/http_fetch.h"
#include "web/http_object_fetch.h"

#include "platform/file_io.h"
#include "support/allocation_probe.h"
#include "support/sandbox.h"
#include "support/sandbox_maker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>
#include <string>

namespace qorvalin::web {
namespace {

using testing::Sandbox;
using Clock = std::chrono::steady_clock;

// A listener that completes every TCP handshake (the kernel does) and never
// reads or answers a byte.
class SilentPeer {
 public:
  // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname then reads
  // back. If any step fails, port_ stays 0.
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The backlog of 16 lets the kernel finish handshakes that are never accepted. A client
    // connects and then waits for bytes that never come, whether a TLS handshake or an HTTP
    // answer.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentPeer() { ::close(fd_); }
  // The path is never read. https changes only the scheme, so a TLS client stalls in its handshake
  // instead of waiting on headers.
  std::string Url(bool https) const {
    return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/bbh.txt";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

using Provider = std::function<bool(std::size_t offset, httplib::DataSink& sink)>;

// Sends what the provider makes; with ?length=1 the total is announced in
// Content-Length, else the answer is chunked.
void Serve(const httplib::Request& req, httplib::Response& res, std::size_t total, Provider provider) {
  // With ?length=1 the total is announced up front, and the provider's offset is the count of
  // bytes already written. Without it, the chunked provider ends the body itself through
  // sink.done().
  if (req.has_param("length")) {
    res.set_content_provider(total, "application/octet-stream",
                             [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return provider(offset, sink);
                             });
  } else {
    res.set_chunked_content_provider("application/octet-stream", provider);
  }
}

// /trickle/<n>: headers at once, then n bytes, one every 250 ms (faster than
// any low-speed rule, slower than any real answer) or every ?ms=.
void InstallTrickle(Sandbox& sandbox) {
  // The handler holds the sandbox by reference, for the interruptible wait, for as long as it
  // stays installed.
  sandbox.Handle("GET", "/trickle/(\\d+)", [&sandbox](const httplib::Request& req, httplib::Response& res) {
    const std::size_t total = std::stoul(req.matches[1].str());
    // For example, /trickle/30?ms=1000 spends about 29 s between its first and last byte.
    const int req_interval_ms = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 250;
    auto provider = [&sandbox, total, req_interval_ms](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      // The first byte goes out at once, and each later one waits the interval first. /trickle/60
      // at the default 250 ms thus takes about 59 × 0.25 ≈ 14.75 s, far past a 2 s deadline.
      if (offset > 0) sandbox.InterruptibleWait(std::chrono::milliseconds(req_interval_ms));
      // A false return from write ends the answer.
      return sink.write("x", 1);
    };
    Serve(req, res, total, provider);
  });
}

// /stream/<n>: n bytes of "z" made as they are sent (never held whole), in
// 64 kB chunks.
// g_streamed counts what the server managed to hand to the connection.
std::atomic<long long> g_streamed{0};
void InstallStream(Sandbox& sandbox) {
  sandbox.Handle("GET", "/stream/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // stoull parses sizes such as 512 MiB.
    const std::size_t total = std::stoull(req.matches[1].str());
    auto provider = [total](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      // The static chunk is built once and shared by every call, so memory stays at 64 kB however
      // large the total.
      static const std::string chunk(64 * 1024, 'z');
      // The last chunk is cut to what is left: a total of 100000 sends 65536 bytes, then 34464.
      const std::size_t n = std::min(chunk.size(), total - offset);
      if (!sink.write(chunk.data(), n)) return false;
      // The count grows only after a write succeeded, so a refused chunk is never counted.
      g_streamed += static_cast<long long>(n);
      return true;
    };
    Serve(req, res, total, provider);
  });
}

// Elapsed time in fractional seconds, on the steady clock so wall-clock changes cannot skew it.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every pairing of the two operations with the four peers must end with status 0 inside the 3 s
// bound.
TEST(WholeCallDeadline, TricklingBodyEndsWithinTheLimit) {
  Sandbox& sandbox = Sandbox::Shared();
  InstallTrickle(sandbox);
  struct Case {
    const char* label;
    std::function<int(const std::string&)> fetch;  // the status
  };
  const Case cases[] = {
      {"HttpFetch", [](const std::string& url) { return HttpFetch(url, {.timeout_seconds = 2}).status; }},
      {"HttpObjectFetch", [](const std::string& url) { return HttpObjectFetch(url, {.timeout_seconds = 2}).status; }},
  };
  struct Peer {
    const char* path;  // a byte a second, or four a second (never slow enough for a low-speed rule)
    bool https;
  };
  // The peers cover chunked and announced bodies, over TLS and in the clear. The slowest needs 29
  // s and the fastest about 15 s, so only a limit on the whole call can end them near 2 s.
  const Peer peers[] = {{"/trickle/30?ms=1000", true},
                        {"/trickle/30?ms=1000&length=1", false},
                        {"/trickle/60?length=1", true},
                        {"/trickle/60", false}};
  for (const Case& c : cases) {
    for (const Peer& p : peers) {
      SCOPED_TRACE(std::string(c.label) + " " + p.path + (p.https ? " https" : " http"));
      const auto start = Clock::now();
      EXPECT_EQ(c.fetch(sandbox.Url(p.path, p.https)), 0);
      // The 3 s bound gives one second of slack over timeout_seconds for teardown.
      EXPECT_LT(SecondsSince(start), 3.0);
    }
  }
}

TEST(WholeCallDeadline, PeerThatAcceptsAndNeverAnswersEndsWithinTheLimit) {
  SilentPeer peer;
  for (bool https : {true, false}) {
    SCOPED_TRACE(https);
    auto start = Clock::now();
    // A silent peer leaves the TLS handshake or the answer headers pending forever, and each
    // operation must still give up within 3 s.
    EXPECT_EQ(HttpFetch(peer.Url(https), {.timeout_seconds = 2}).status, 0);
    EXPECT_LT(SecondsSince(start), 3.0);
    start = Clock::now();
    EXPECT_EQ(HttpObjectFetch(peer.Url(https), {.timeout_seconds = 2}).status, 0);
    EXPECT_LT(SecondsSince(start), 3.0);
  }
}

TEST(BodyLimit, AnswerPastTheLimitFailsLikeAFailedRequest) {
  Sandbox& sandbox = Sandbox::Shared();
  // The boundary itself, for both operations: the limit is taken, one byte more is not.
  for (std::size_t size : {std::size_t{100000}, std::size_t{100001}}) {
    SCOPED_TRACE(size);
    const std::string url = sandbox.Url("/bytes/" + std::to_string(size));
    const bool fits = size <= 100000;
    // Even when the body is refused, returned_cookie still equals the caller's cookie.
    HttpFetchResult fetched = HttpFetch(url, {.cookie = "a=1", .max_body_bytes = 100000});
    EXPECT_EQ(fetched.body.size(), fits ? size : 0u);
    EXPECT_EQ(fetched.status, fits ? 200 : 0);
    EXPECT_EQ(fetched.returned_cookie, "a=1");
    HttpObjectFetchResult object = HttpObjectFetch(url, {.max_body_bytes = 100000});
    EXPECT_EQ(object.body.size(), fits ? size : 0u);
    EXPECT_EQ(object.status, fits ? 200 : 0);
  }
}

TEST(BodyLimit, HostileHalfGigabyteIsCutAtTheDefaultLimit) {
  Sandbox& sandbox = Sandbox::Shared();
  InstallStream(sandbox);
  // 512 << 20 = 536870912 bytes.
  constexpr long long kHalfGigabyte = 512LL << 20;
  struct Case {
    const char* label;
    std::string path;
    long long most_sent;  // what the server may have sent before the client gave up
  };
  const Case cases[] = {
      // Unannounced: read up to the limit, then the connection is dropped.
      {"chunked", "/stream/" + std::to_string(kHalfGigabyte), kDefaultBodyLimit + (16LL << 20)},
      // Announced: refused on the header, before the body is read.
      {"announced", "/stream/" + std::to_string(kHalfGigabyte) + "?length=1", 16LL << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // g_streamed is global, so it is zeroed before each case.
    g_streamed = 0;
    HttpObjectFetchResult r;
    // The probe reports the largest single allocation made during the fetch. The check runs only
    // where the probe works.
    const std::size_t largest =
        testing::LargestAllocationDuring([&] { r = HttpObjectFetch(sandbox.Url(c.path), {.timeout_seconds = 60}); });
    // The body is never held in more than the limit (grown by doubling, it
    // used to take twice the limit before it was refused).
    if (testing::AllocationProbeAvailable()) EXPECT_LE(largest, static_cast<std::size_t>(kDefaultBodyLimit) + (1u << 20));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_LT(g_streamed.load(), c.most_sent);
    // For the chunked case this demands at least the limit minus 16 MiB sent, so the client really
    // read up to the limit before stopping. The announced case has no lower bound.
    EXPECT_GE(g_streamed.load() + (16LL << 20), c.label == std::string("chunked") ? kDefaultBodyLimit : 0);
  }
  // The transfer itself tells why it failed.
  detail::Transfer t;
  t.url = sandbox.Url("/stream/" + std::to_string(kHalfGigabyte));
  t.timeouts = PhaseTimeouts(60000);
  // Runs the transfer beneath the operations directly, to check that it records body_limit_hit
  // rather than only failing.
  detail::TransferResult raw = detail::RunTransfer(t);
  EXPECT_FALSE(raw.completed);
  EXPECT_TRUE(raw.body_limit_hit);
}

// Escaping leaves every "%" alone, so a second pass changes nothing; the loop checks this for each
// case.
TEST(UrlEscaping, CharactersAUrlMayNotHoldAreEscapedOnce) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://h:1/files/my tool.exe", "https://h:1/files/my%20tool.exe"},
      {"https://h/a%20b c?q=\"x\"&r=<y>", "https://h/a%20b%20c?q=%22x%22&r=%3Cy%3E"},
      {"http://h/中?w=文", "http://h/%E4%B8%AD?w=%E6%96%87"},
      {"http://h/{a}|b^`\x7f\t", "http://h/%7Ba%7D%7Cb%5E%60%7F%09"},
      {"http://h/100%25/%zz/%", "http://h/100%25/%zz/%"},  // every "%" stays as it is
      {"http://h/a/b?c=d&e=f#g", "http://h/a/b?c=d&e=f#g"},
      {"http://h", "http://h"},
      {"https://h?x=a b", "https://h?x=a%20b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeUrl(c.in), c.out) << c.in;
    EXPECT_EQ(EscapeUrl(EscapeUrl(c.in)), c.out) << c.in;
  }
}

// Both operations escape the address themselves: the path the sandbox logs carries %20 and the
// UTF-8 escapes.
TEST(UrlEscaping, AddressWithBlanksAndChineseIsFetched) {
  Sandbox& sandbox = Sandbox::Shared();
  testing::SetDownloadFile("my tool 工具.exe", "tool bytes");
  const std::string url = sandbox.Url("/files/my tool 工具.exe");
  EXPECT_EQ(HttpFetch(url).body, "tool bytes");
  EXPECT_EQ(HttpObjectFetch(url).body, "tool bytes");
  auto got = sandbox.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, "/files/my%20tool%20%E5%B7%A5%E5%85%B7.exe");
}

TEST(Redirects, RefererGoesOnlyToTheHostFirstAsked) {
  Sandbox& sandbox = Sandbox::Shared();
  const std::string other_host = "https://localhost:" + std::to_string(sandbox.port()) + "/hello";
  struct Case {
    const char* label;
    std::function<std::string(const std::string&)> fetch;  // the body
  };
  const Case cases[] = {
      {"HttpFetch", [](const std::string& url) { return HttpFetch(url).body; }},
      {"HttpObjectFetch", [](const std::string& url) { return HttpObjectFetch(url).body; }},
      {"caller's own Referer",
       [](const std::string& url) { return HttpFetch(url, {.headers = "Referer: https://shop.example/p?id=1"}).body; }},
      {"with a session cookie",
       [](const std::string& url) { return HttpObjectFetch(url, {.cookie = "session=s3cr3t"}).body; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sandbox.ClearLog();
    sandbox.ClearFaults();
    // The second request, to the other host, must carry neither Referer nor Cookie. This holds
    // even for a Referer the caller set in its own headers.
    sandbox.AddFault({.kind = testing::FaultKind::Redirect, .path_pattern = "/hop", .location = other_host});
    EXPECT_EQ(c.fetch(sandbox.Url("/hop?token=secret")), "hello");
    auto log = sandbox.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].HasHeader("Referer"));
    // The Host header proves the second request went to the other host name.
    EXPECT_EQ(log[1].Header("Host"), "localhost:" + std::to_string(sandbox.port()));
    EXPECT_FALSE(log[1].HasHeader("Referer"));
    EXPECT_FALSE(log[1].HasHeader("Cookie"));
  }
  // On the same host the Referer stays what it was.
  sandbox.ClearLog();
  const std::string url = sandbox.Url("/redirect?to=/hello");
  EXPECT_EQ(HttpFetch(url).body, "hello");
  auto log = sandbox.Requests();
  ASSERT_EQ(log.size(), 2u);
  // On the same host the second request's Referer is the full first URL, query included.
  EXPECT_EQ(log[1].Header("Referer"), url);
  // So does the session cookie.
  sandbox.ClearLog();
  EXPECT_EQ(HttpFetch(url, {.cookie = "session=1"}).body, "hello");
  log = sandbox.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Header("Cookie"), "session=1");
}

TEST(Redirects, HttpsToHttpIsRefusedAndMethodsFollowTheStatus) {
  Sandbox& sandbox = Sandbox::Shared();
  // Going from https down to http is refused with status 0, and only the first request is logged.
  sandbox.AddFault({.kind = testing::FaultKind::Redirect, .path_pattern = "/down", .location = sandbox.Url("/hello", false)});
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    sandbox.ClearLog();
    const int status = mode == 0 ? HttpFetch(sandbox.Url("/down")).status : HttpObjectFetch(sandbox.Url("/down")).status;
    EXPECT_EQ(status, 0);
    ASSERT_EQ(sandbox.Requests().size(), 1u);  // nothing went out in the clear
  }
  // Up from http to https is fine.
  sandbox.AddFault({.kind = testing::FaultKind::Redirect, .path_pattern = "/up", .location = sandbox.Url("/hello", true)});
  EXPECT_EQ(HttpObjectFetch(sandbox.Url("/up", false)).body, "hello");

  struct Case {
    int status;
    const char* method;  // of the second request
    const char* body;
  };
  // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat the POST with its
  // body.
  for (const Case& c : {Case{301, "GET", ""}, Case{302, "GET", ""}, Case{303, "GET", ""}, Case{307, "POST", "p=1"},
                        Case{308, "POST", "p=1"}}) {
    SCOPED_TRACE(c.status);
    sandbox.ClearLog();
    sandbox.ClearFaults();
    // The relative location "/echo" resolves against the first request's address.
    sandbox.AddFault({.kind = testing::FaultKind::Redirect, .path_pattern = "/post", .location = "/echo", .status = c.status});
    HttpObjectFetchResult r = HttpObjectFetch(sandbox.Url("/post"), {.method = HttpMethod::Post, .post_text = "p=1"});
    EXPECT_EQ(r.status, 200);
    auto log = sandbox.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, c.method);
    EXPECT_EQ(log[1].body, c.body);
  }
}

// A cookie that a redirect target on another host sets is that host's: kept,
// it would go to the host first asked with the seller's session.
TEST(Redirects, CookiesOfAnotherHostNeverJoinTheCallersCookie) {
  Sandbox& sandbox = Sandbox::Shared();
  // The sandbox sets the cookie given in c, escaped here as planted%3D1.
  const std::string planting = "/set-cookie?c=planted%3D1";
  struct Case {
    const char* label;
    std::string location;
    bool theirs;  // the answer's cookies belong to the caller
  };
  const Case cases[] = {
      {"another host", "https://localhost:" + std::to_string(sandbox.port()) + planting, false},
      {"the same host", planting, true},
  };
  for (const Case& c : cases) {
    sandbox.ClearFaults();
    sandbox.AddFault({.kind = testing::FaultKind::Redirect, .path_pattern = "/hop", .location = c.location});
    const std::string url = sandbox.Url("/hop");
    const std::string merged = c.theirs ? "planted=1; session=1" : "session=1";
    for (bool merge : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (merge ? ", merged" : ", not merged"));
      // Without merging, returned_cookie holds only cookies set by the first host, which is empty
      // when the setter was another host. cookie keeps the caller's own.
      const std::string returned = merge ? merged : (c.theirs ? "planted=1" : "");
      const std::optional<std::string> kept = merge ? merged : "session=1";
      HttpFetchResult fetched = HttpFetch(url, {.cookie = "session=1", .merge_cookies = merge});
      EXPECT_EQ(fetched.body, "ok");
      EXPECT_EQ(fetched.returned_cookie, returned);
      EXPECT_EQ(fetched.cookie, kept);
      HttpObjectFetchResult object = HttpObjectFetch(url, {.cookie = "session=1", .merge_cookies = merge});
      EXPECT_EQ(object.returned_cookie, returned);
      EXPECT_EQ(object.cookie, kept);
    }
  }
}

// Each test gets a fresh QTemporaryDir, removed with the fixture, and the maker endpoints are
// reset before it.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetMakerEndpoints();
  }
  std::filesystem::path dir() const { return std::filesystem::path(dir_.path().toStdString()); }
  // lstat reports a symlink's own mode rather than its target's. Only permission and special bits
  // are kept, and a missing path gives 0.
  static unsigned Mode(const std::filesystem::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 07777u : 0u;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename().string());
    // Sorted because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }
  QTemporaryDir dir_;
  Sandbox* sandbox_ = nullptr;
};

TEST_F(DownloadTest, OnlyNativeProgramsBecomeExecutableForTheirOwner) {
  struct Case {
    const char* label;
    std::string bytes;
    bool program;
  };
  const Case cases[] = {
      {"ELF", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(100, '\0'), true},
      {"script", "#!/bin/sh\necho hi\n", true},
      {"text", "just some text\n", false},
      {"Windows program", "MZ\x90\0\x03", false},
      {"ELF lookalike", "ELF\x7f", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::SetDownloadFile("f", c.bytes);
    const auto target = dir() / "f";
    ASSERT_TRUE(DownloadToFile(sandbox_->Url("/files/f"), target).ok);
    EXPECT_EQ(platform::ReadWholeFile(target).value_or("<missing>"), c.bytes);
    // A program gets the owner's execute bit 0100 only, never group or others, and no setuid,
    // setgid or sticky bit.
    EXPECT_EQ(Mode(target) & 0111u, c.program ? 0100u : 0u);
    EXPECT_EQ(Mode(target) & 07000u, 0u);
  }
}

TEST_F(DownloadTest, PartFileIsNewAndNeverFollowsAPlantedLink) {
  const auto victim = dir() / "victim.txt";
  ASSERT_TRUE(platform::WriteWholeFile(victim, "precious"));
  // Links at the name a part file once had, and at an old leftover's name.
  std::filesystem::create_symlink(victim, dir() / ".tool.part");
  // Both links point at the victim. The download must write through neither, and must neither
  // remove nor leave its own part file.
  std::filesystem::create_symlink(victim, dir() / ".tool.AAAAAAAA.part");
  testing::SetDownloadFile("tool", "#!/bin/sh\n");
  DownloadResult r = DownloadToFile(sandbox_->Url("/files/tool"), dir() / "tool");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(platform::ReadWholeFile(victim), "precious");
  EXPECT_EQ(platform::ReadWholeFile(dir() / "tool"), "#!/bin/sh\n");
  // Only the two planted links, the target and the victim remain: no part file of the download is
  // left.
  EXPECT_EQ(Names(), (std::vector<std::string>{".tool.AAAAAAAA.part", ".tool.part", "tool", "victim.txt"}));
}

TEST_F(DownloadTest, BodyPastTheAllowedSizeLeavesTheOldFile) {
  testing::SetDownloadFile("big", std::string(100000, 'n'));
  const auto target = dir() / "big";
  ASSERT_TRUE(platform::WriteWholeFile(target, "old"));
  // A 100000-byte body against max_bytes 99999 fails, leaving the old content and no part file. A
  // limit equal to the size then succeeds.
  EXPECT_FALSE(DownloadToFile(sandbox_->Url("/files/big"), target, {.max_bytes = 99999}).ok);
  EXPECT_EQ(platform::ReadWholeFile(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"big"});
  EXPECT_TRUE(DownloadToFile(sandbox_->Url("/files/big"), target, {.max_bytes = 100000}).ok);
  EXPECT_EQ(std::filesystem::file_size(target), 100000u);
}

TEST_F(DownloadTest, TricklingDownloadEndsAtItsWholeLimit) {
  InstallTrickle(*sandbox_);
  const auto start = Clock::now();
  // 30 bytes at 250 ms need about 7 s, and total_timeout_seconds 2 must end the download before 3
  // s with nothing left in the directory.
  EXPECT_FALSE(DownloadToFile(sandbox_->Url("/trickle/30"), dir() / "t", {.total_timeout_seconds = 2}).ok);
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace qorvalin::web
