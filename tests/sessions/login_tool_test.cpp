#include "sessions/login_tool.h"

#include <atomic>
#include <stop_token>
#include <thread>

#include "session_fixture.h"
#include "support/sandbox_sessions.h"
#include "support/wait_for.h"

namespace qorvalin::sessions {
namespace {

using testing::Sandbox;

// Copies what it was given, takes a moment (the caller must wait for it), then
// answers with a fresh cookie in GBK and notes the run.
constexpr const char* kAnsweringTool =
    "cp 验证cookie.ini seen_cookie.txt\n"
    "cp 验证地址.ini seen_address.txt\n"
    "sleep 0.3\n"
    "printf 'fresh=1; nick=\\320\\302' > 临时cookie.ini\n"
    "echo run >> runs.txt\n";

class SourceLogin : public SessionFolderTest {
 protected:
  void SetUp() override {
    static const bool installed = (testing::InstallSessionEndpoints(Sandbox::Shared()), true);
    (void)installed;
    sandbox_.ClearLog();
    session_.SetFolders(folders_);
  }
  void TearDown() override { sandbox_.ClearFaults(); }

  int Runs() const {
    const std::string runs = Bytes(Data("runs.txt"));
    return runs == "<absent>" ? 0 : static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  const std::string LoggedIn() const { return "u=1; " + std::string(testing::kSandboxLoginItem); }

  Sandbox& sandbox_ = Sandbox::Shared();
  SourceSession session_;
};

TEST(RecognizeAddress, PlainCaseSensitiveSubstringsInFixedOrder) {
  const web::Endpoints e;  // the real registrable domains
  struct Case { const char* address; SourceMarketplace expected; };
  const Case cases[] = {
      {"https://item.taobao.com/item.htm?id=1", SourceMarketplace::Taobao},
      {"https://detail.tmall.com/item.htm?id=1", SourceMarketplace::Taobao},
      {"https://detail.1688.com/offer/1.html?from=taobao.com", SourceMarketplace::Taobao},  // Taobao first
      {"https://detail.1688.com/offer/1.html", SourceMarketplace::Alibaba1688},
      {"https://mobile.yangkeduo.com/goods.html?goods_id=1", SourceMarketplace::PinduoduoMobile},
      {"https://weidian.com/item.html?itemID=1", SourceMarketplace::Weidian},
      {"https://yangkeduo.com/?ref=weidian.com", SourceMarketplace::PinduoduoMobile},
      {"https://ITEM.TAOBAO.COM/item.htm", SourceMarketplace::Other},
      {"https://shop.example.com/1", SourceMarketplace::Other},
      {"", SourceMarketplace::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(RecognizeAddress(c.address, e), c.expected) << c.address;
}

TEST_F(SourceLogin, FailedCheckHandsOverToTheLoginToolAndWaitsForIt) {
  InstallLoginTool(kAnsweringTool);
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Taobao), "u=1; expired=1"));
  const std::string address = "https://item.taobao.com/item.htm?id=7&spm=1688.com";
  session_.EnsureSourceLogin(address);

  // The Taobao test ran (not the 1688 one) with the stored cookie.
  auto requests = sandbox_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/member/fresh/account_security.htm");
  EXPECT_TRUE(requests[0].Header("Cookie") == "u=1; expired=1");
  // A fresh login: empty start cookie; the address as given; the answer read after the tool ended.
  EXPECT_EQ(Bytes(Data("seen_cookie.txt")), "");
  EXPECT_EQ(Bytes(Data("seen_address.txt")), address);
  EXPECT_EQ(Runs(), 1);
  EXPECT_TRUE(session_.session_cookie() == "fresh=1; nick=新");
  EXPECT_EQ(session_.session_address(), address);
  EXPECT_FALSE(session_.login_tool_open());
}

// A run whose login check waits behind another run's (a slow marketplace)
// ends its wait when it is stopped, long before the other check returns.
TEST_F(SourceLogin, AStopEndsTheWaitForAnotherRunsCheck) {
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Taobao), "u=1"));
  sandbox_.AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/member/fresh/account_security.htm",
                     .delay = std::chrono::milliseconds(1500)});
  const std::string address = "https://item.taobao.com/item.htm?id=1";
  std::atomic<bool> first_done = false;
  std::jthread first([&] {
    session_.EnsureSourceLogin(address);
    first_done = true;
  });
  ASSERT_TRUE(test::WaitFor([&] { return sandbox_.Requests().size() == 1; }));  // the first check is under way
  std::stop_source stop;
  std::jthread second([&] { session_.EnsureSourceLogin(address, stop.get_token()); });
  stop.request_stop();
  second.join();
  EXPECT_FALSE(first_done) << "the stopped run waited for the other run's check";
  first.join();
  EXPECT_EQ(sandbox_.Requests().size(), 1u);  // the stopped run asked nothing
}

TEST_F(SourceLogin, PassingCheckNeedsNoLoginTool) {
  InstallLoginTool(kAnsweringTool);
  struct Case { Marketplace file; const char* address; };
  const Case cases[] = {
      {Marketplace::Taobao, "https://detail.tmall.com/item.htm?id=1"},
      {Marketplace::Alibaba1688, "https://detail.1688.com/offer/1.html"},
      {Marketplace::Weidian, "https://weidian.com/item.html?itemID=1"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteCookieFile(DataCookie(c.file), LoggedIn()));
    session_.EnsureSourceLogin(c.address);
    EXPECT_TRUE(session_.session_cookie() == LoggedIn()) << c.address;
  }
  EXPECT_EQ(Runs(), 0);
  EXPECT_EQ(session_.session_address(), "");
  EXPECT_EQ(sandbox_.Requests().size(), 3u);
}

TEST_F(SourceLogin, GivenCookieIsUsedInsteadOfTheFile) {
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Weidian), "from=file"));
  std::string cookie = LoggedIn();
  EXPECT_TRUE(session_.LoadSessionForAddress("https://weidian.com/i", cookie));
  EXPECT_TRUE(sandbox_.LastRequest()->Header("Cookie") == LoggedIn());
  std::string empty;
  EXPECT_FALSE(session_.LoadSessionForAddress("https://weidian.com/i", empty));
  EXPECT_TRUE(empty == "from=file");  // loaded into the caller's text
  EXPECT_TRUE(session_.session_cookie() == "from=file");
}

TEST_F(SourceLogin, PinduoduoMobileShopNeverStartsTheLoginTool) {
  InstallLoginTool(kAnsweringTool);
  session_.EnsureSourceLogin("https://mobile.yangkeduo.com/goods.html?goods_id=1");  // no pddcookie.ini at all
  EXPECT_EQ(session_.session_cookie(), "");
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Pinduoduo), "pdd=1"));
  session_.EnsureSourceLogin("https://mobile.yangkeduo.com/goods.html?goods_id=2");
  EXPECT_TRUE(session_.session_cookie() == "pdd=1");
  EXPECT_EQ(Runs(), 0);
  EXPECT_TRUE(sandbox_.Requests().empty());
}

TEST_F(SourceLogin, OtherMarketplaceLeavesTheSessionAsItWas) {
  InstallLoginTool(kAnsweringTool);
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Pinduoduo), "pdd=1"));
  session_.EnsureSourceLogin("https://mobile.yangkeduo.com/g");
  session_.EnsureSourceLogin("https://shop.example.com/item/1");
  EXPECT_TRUE(session_.session_cookie() == "pdd=1");
  EXPECT_EQ(Runs(), 0);
  EXPECT_TRUE(sandbox_.Requests().empty());
}

TEST_F(SourceLogin, FeedbackRunsTheToolFromTheCurrentSession) {
  InstallLoginTool(kAnsweringTool);
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Weidian), "wd=old"));
  session_.EnsureSourceLogin("https://weidian.com/item.html?itemID=5");  // fails: tool run 1
  ASSERT_EQ(Runs(), 1);

  session_.LoginToolFeedback(2, 1);  // only 1 asks for the tool
  session_.LoginToolFeedback(0, 1);
  EXPECT_EQ(Runs(), 1);

  session_.LoginToolFeedback(1, 0);
  EXPECT_EQ(Runs(), 2);
  // This time the tool starts from the session cookie (the last answer).
  EXPECT_TRUE(Bytes(Data("seen_cookie.txt")) == "fresh=1; nick=\xD0\xC2");
  EXPECT_EQ(Bytes(Data("seen_address.txt")), "https://weidian.com/item.html?itemID=5");
}

TEST_F(SourceLogin, ToolThatLeavesNoAnswerGivesAnEmptySession) {
  // A stale answer of an earlier login must not be taken for this one.
  ASSERT_TRUE(WriteCookieFile(Data(kLoginAnswerFile), "stale=1"));
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Taobao), "u=1"));
  InstallLoginTool("exit 3\n");
  session_.EnsureSourceLogin("https://item.taobao.com/item.htm?id=1");
  EXPECT_EQ(session_.session_cookie(), "");
  EXPECT_TRUE(Bytes(Data(kLoginAnswerFile)) == "stale=1");  // left for whoever else reads it
}

TEST_F(SourceLogin, MissingLoginToolReturnsAtOnce) {
  ASSERT_TRUE(WriteCookieFile(DataCookie(Marketplace::Taobao), "u=1"));
  auto result = RunLoginTool(folders_, "", "https://item.taobao.com/x");
  EXPECT_EQ(result.outcome, platform::RunOutcome::NotStarted);
  EXPECT_FALSE(result.answered);
  // The exchange files were still written for the tool.
  EXPECT_EQ(Bytes(Data(kLoginCookieFile)), "");
  EXPECT_EQ(Bytes(Data(kLoginAddressFile)), "https://item.taobao.com/x");
  session_.EnsureSourceLogin("https://item.taobao.com/x");
  EXPECT_EQ(session_.session_cookie(), "");
  EXPECT_EQ(session_.session_address(), "https://item.taobao.com/x");
}

}  // namespace
}  // namespace qorvalin::sessions
