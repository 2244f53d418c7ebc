/*
 * Tests the login checks and the Pinduoduo user-info fetch against the shared sandbox. Each check
 * sends one desktop-browser GET carrying the given cookie and judges the answer. The sandbox
 * treats kSandboxLoginItem as logged in and "sandbox_login=no" as logged out. Also tests
 * UnixStampText, whose time stamps are counted from 08:00 on 1 January 1970. The fixture installs
 * endpoints once and clears the request log and faults around each test.
 */
#include "sessions/login_checks.h"

#include <functional>

#include "session_fixture.h"
#include "sessions/user_agents.h"
#include "support/sandbox_sessions.h"

namespace qorvalin::sessions {
namespace {

using testing::Sandbox;

class LoginChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool installed = (testing::InstallSessionEndpoints(Sandbox::Shared()), true);
    (void)installed;
    sandbox_.ClearLog();
  }
  void TearDown() override { sandbox_.ClearFaults(); }
  Sandbox& sandbox_ = Sandbox::Shared();
};

TEST_F(LoginChecks, EachCheckSendsOneGetAndReadsItsAnswer) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> check;
    const char* path;
  };
  const Case cases[] = {
      {"taobao", [](const std::string& c) { return CheckTaobaoLogin(c); }, "/member/fresh/account_security.htm"},
      {"1688", [](const std::string& c) { return Check1688Login(c); }, "/front/getJsonComponent.json"},
      {"weidian", [](const std::string& c) { return CheckWeidianLogin(c); }, "/ark/feed.getFeed/1.0"},
  };
  // Adds the sandbox's login item to an ordinary item, so the check must find it within a longer
  // cookie.
  const std::string logged_in = "x=1; " + std::string(testing::kSandboxLoginItem);
  for (const auto& c : cases) {
    sandbox_.ClearLog();
    EXPECT_TRUE(c.check(logged_in)) << c.name;
    EXPECT_FALSE(c.check("x=1; sandbox_login=no")) << c.name;
    auto requests = sandbox_.Requests();
    // One request per check call. The first one, made with the logged-in cookie, is inspected.
    ASSERT_EQ(requests.size(), 2u) << c.name;
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET") << c.name;
    EXPECT_TRUE(r.tls) << c.name;
    EXPECT_EQ(r.path, c.path) << c.name;
    EXPECT_TRUE(r.Header("Cookie") == logged_in) << c.name;
    // kDesktopUserAgent is a whole header line, so the prefix is added back before comparing.
    EXPECT_EQ("User-Agent: " + r.Header("User-Agent"), kDesktopUserAgent) << c.name;
    EXPECT_TRUE(r.body.empty()) << c.name;
  }
}

TEST_F(LoginChecks, AddressesCarryTheirFixedQueries) {
  CheckTaobaoLogin("a=1");
  Check1688Login("a=1");
  CheckWeidianLogin("a=1");
  auto requests = sandbox_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[1].query,
            "namespace=TaoShopServiceBuyer&widgetId=TaoShopServiceBuyer&methodName=execute");
  const std::string q = requests[2].query;
  ASSERT_EQ(q.rfind("noticeIsBuyer=1&param=%7B%7D&_=", 0), 0u) << q;
  // Worked example: "noticeIsBuyer=1&param=%7B%7D&_=" is 31 characters long, so a 13-digit
  // millisecond stamp fills offsets 31 to 43 and "&callback=jsonp11" starts at 44. The stamp ends
  // in "000", so its milliseconds are always zero.
  const std::string stamp = q.substr(31, 13);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << q;
  EXPECT_EQ(stamp.substr(10), "000");
  EXPECT_EQ(q.substr(44), "&callback=jsonp11");
}

TEST_F(LoginChecks, NoAnswerIsLoggedOutExceptOn1688) {
  // A fault with no path pattern applies to every request.
  sandbox_.AddFault({.kind = testing::FaultKind::ResetBeforeAnswer});
  // Each cookie is one the answer would have judged the other way: a login
  // for the two checks that count no answer as logged out, none for 1688.
  const std::string logged_in(testing::kSandboxLoginItem);
  EXPECT_FALSE(CheckTaobaoLogin(logged_in));
  // 1688 only reads "user_not_login": no answer at all lets the run go on
  // rather than opening the login tool over an outage.
  EXPECT_TRUE(Check1688Login("x=1; sandbox_login=no"));
  EXPECT_FALSE(CheckWeidianLogin(logged_in));
}

TEST_F(LoginChecks, TaobaoMarkerIsFoundInUtf8PagesToo) {
  sandbox_.Handle("GET", "/member/fresh/account_security\\.htm", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<dt>x</dt><dl><dt class=\"a\">您的基础信息</dt></dl>", "text/html; charset=utf-8");
  });
  // The result is taken before the usual page is reinstalled. It shows that the marker is found in
  // a page sent as UTF-8.
  const bool in = CheckTaobaoLogin("a=1");
  testing::InstallSessionEndpoints(sandbox_);
  EXPECT_TRUE(in);
}

TEST_F(LoginChecks, PinduoduoUserInfoPostsAnEmptyObject) {
  const std::string answer = FetchPinduoduoUserInfo(std::string(testing::kSandboxLoginItem));
  EXPECT_NE(answer.find("\"username\":\"沙盒小店\""), std::string::npos);
  EXPECT_NE(answer.find("\"mall_id\":700001,"), std::string::npos);
  auto r = sandbox_.LastRequest();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->method, "POST");
  EXPECT_TRUE(r->tls);
  EXPECT_EQ(r->path, "/janus/api/userinfo");
  EXPECT_EQ(r->body, "{}");
  EXPECT_EQ(r->Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ("User-Agent: " + r->Header("User-Agent"), kDesktopUserAgent);

  // A cookie without the sandbox login gets an answer containing "43001". That answer is returned
  // as text, not as "".
  EXPECT_NE(FetchPinduoduoUserInfo("a=1").find("43001"), std::string::npos);
  sandbox_.AddFault({.kind = testing::FaultKind::ResetBeforeAnswer});
  // With no answer at all, the fetch returns "".
  EXPECT_EQ(FetchPinduoduoUserInfo("a=1"), "");
}

// Worked example: 08:01:40 on 1 January 1970 is 100 seconds after the epoch, which gives "100000"
// in milliseconds. pad_seconds pads the seconds part to 10 digits, so the millisecond text becomes
// "0000000100" followed by "000". 2024-03-07 14:05:09 gives 1709791509.
TEST(UnixStamp, CountsFromEightOClockOnNewYearsDay1970) {
  const QDateTime t(QDate(2024, 3, 7), QTime(14, 5, 9));
  struct Case { StampOptions options; std::string text; };
  const Case cases[] = {
      {{.time = t}, "1709791509000"},
      {{.time = t, .seconds_only = true}, "1709791509"},
      {{.time = QDateTime(QDate(1970, 1, 1), QTime(8, 1, 40))}, "100000"},
      {{.time = QDateTime(QDate(1970, 1, 1), QTime(8, 1, 40)), .pad_seconds = true}, "0000000100000"},
      {{.time = QDateTime(QDate(1970, 1, 1), QTime(8, 1, 40)), .seconds_only = true, .pad_seconds = true},
       "0000000100"},
      {{.time = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9, 999))}, "1709791509000"},  // whole seconds only
  };
  // The 999 ms case still ends in "000", because only whole seconds are counted.
  for (const auto& c : cases) EXPECT_EQ(UnixStampText(c.options), c.text);

  const std::string now = UnixStampText();
  // Without options, the current time gives 10 digits of seconds plus "000".
  EXPECT_EQ(now.size(), 13u);
  EXPECT_EQ(now.substr(10), "000");
}

}  // namespace
}  // namespace qorvalin::sessions
