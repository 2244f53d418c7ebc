/*
 * Tests KeepAliveTick and KeepAliveRunner against a shared sandbox web server. A tick visits each
 * marketplace row that has a stored cookie (Taobao, 1688, Weidian, in that order), then each
 * store's back office, then the net disk, and finally writes the heartbeat files. The tests check
 * how answers' Set-Cookie items are folded back into the stored file and when a file is left
 * alone. They also check that the runner never runs two ticks at once and ends its tick when
 * destroyed. Sandbox faults and handlers persist across tests, so each test that changes them
 * undoes the change.
 */
#include "sessions/keep_alive.h"

#include <set>

#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "session_fixture.h"
#include "sessions/stores.h"
#include "sessions/user_agents.h"
#include "support/sandbox_sessions.h"

namespace qorvalin::sessions {
namespace {

using testing::Sandbox;

// Splits a cookie on "; " into a set, so checks do not depend on item order.
std::set<std::string> Items(const std::string& cookie) {
  std::set<std::string> items;
  for (auto item : platform::SplitText(cookie, "; ")) items.emplace(item);
  return items;
}

// The user-agent constants hold a whole "User-Agent: ..." header line, while a recorded request's
// Header gives only the value, so this strips the prefix.
std::string UserAgentOf(std::string_view line) { return std::string(line.substr(std::string_view("User-Agent: ").size())); }

class KeepAlive : public SessionFolderTest {
 protected:
  void SetUp() override {
    // A static local means the sandbox endpoints are installed on the first SetUp only. Tests that
    // replace a handler reinstall them afterwards.
    static const bool installed = (testing::InstallSessionEndpoints(Sandbox::Shared()), true);
    (void)installed;
    sandbox_.ClearLog();
  }
  // Clearing faults here stops a delay or reset added by one test from reaching the next.
  void TearDown() override { sandbox_.ClearFaults(); }

  // Runs one tick on the fixture's folders. A test passes endpoints only when it needs to change
  // one.
  KeepAliveReport Tick(const web::Endpoints* endpoints = nullptr) {
    return KeepAliveTick({.folders = folders_, .endpoints = endpoints});
  }

  Sandbox& sandbox_ = Sandbox::Shared();
};

TEST_F(KeepAlive, NoCookieFilesSendsOnlyTheNetDiskRequestAndWritesTheHeartbeat) {
  auto report = Tick();
  auto requests = sandbox_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].tls);
  EXPECT_EQ(requests[0].path, "/f_ht/ajcx/ml.aspx");
  EXPECT_EQ(requests[0].query, "cz=ml_dq&_dlmc=zoqwibmet&_dlmm=");
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  EXPECT_TRUE(report.netdisk_sent);
  EXPECT_TRUE(report.heartbeat_written);
  // With no cookie file, every one of the three marketplace rows is Skipped.
  EXPECT_EQ(report.rows, (std::vector<RowOutcome>(3, RowOutcome::Skipped)));
  // Both heartbeat files: the same date, scrambled with two keys (same body, other suffix).
  const std::string data = Bytes(folders_.data_folder / "ts.ini");
  const std::string config = Bytes(folders_.config_root / "ts.ini");
  // At least 10 bytes, so the body compared below, without the 9-byte suffix, is not empty.
  ASSERT_GT(data.size(), 9u);
  ASSERT_EQ(data.size(), config.size());
  EXPECT_EQ(data.substr(0, data.size() - 9), config.substr(0, config.size() - 9));
}

TEST_F(KeepAlive, EmptyNetDiskHostSkipsItsRequest) {
  web::Endpoints endpoints = web::GetEndpoints();
  endpoints.netdisk_host.clear();
  // An empty cookie file is skipped like a missing one. With the net disk host cleared as well,
  // the tick sends nothing but still writes the heartbeat.
  ASSERT_TRUE(platform::WriteWholeFile(ConfigCookie(Marketplace::Taobao), ""));  // empty file: skipped too
  auto report = Tick(&endpoints);
  EXPECT_TRUE(sandbox_.Requests().empty());
  EXPECT_FALSE(report.netdisk_sent);
  EXPECT_TRUE(report.heartbeat_written);
}

TEST_F(KeepAlive, OnlyWeidianSendsOneMobileRequestAndWritesTheRefreshedCookieBack) {
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Weidian), "sid=1; stale_item=x; wd_nick=小店"));
  auto report = Tick();
  auto requests = sandbox_.Requests();
  ASSERT_EQ(requests.size(), 2u);  // the Weidian page, then the net disk
  EXPECT_EQ(requests[0].path, "/user/order-new/list.php");
  EXPECT_TRUE(requests[0].tls);
  EXPECT_EQ(requests[0].Header("User-Agent"), UserAgentOf(kMobileUserAgent));
  // The Cookie header is accepted either as the GBK bytes of the stored text or as its UTF-8 form.
  EXPECT_TRUE(requests[0].Header("Cookie") == platform::Utf8ToGbk("sid=1; stale_item=x; wd_nick=小店") ||
              requests[0].Header("Cookie") == "sid=1; stale_item=x; wd_nick=小店");
  EXPECT_EQ(report.rows[2], RowOutcome::Refreshed);

  // The answer set ka_wd and deleted stale_item; the file holds the folded text.
  const auto items = Items(ReadCookieText(ConfigCookie(Marketplace::Weidian)));
  EXPECT_TRUE(items.count("sid=1"));
  EXPECT_TRUE(items.count("wd_nick=小店"));
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](auto& i) { return i.rfind("ka_wd=", 0) == 0; }));
  EXPECT_FALSE(std::any_of(items.begin(), items.end(), [](auto& i) { return i.rfind("stale_item", 0) == 0; }));
  // The other marketplaces' files are not created.
  EXPECT_FALSE(std::filesystem::exists(ConfigCookie(Marketplace::Taobao)));
  // Only the file that was read is rewritten. No file is created for other marketplaces or for the
  // data-folder copy.
  EXPECT_FALSE(std::filesystem::exists(DataCookie(Marketplace::Weidian)));
}

TEST_F(KeepAlive, AllThreeRowsInOrderWithTheirUserAgents) {
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Taobao), "t=1"));
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Alibaba1688), "a=1"));
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Weidian), "w=1"));
  Tick();
  auto requests = sandbox_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  struct Expected { const char* path; const char* query; std::string_view agent; const char* cookie; };
  const Expected expected[] = {
      {"/taobao/manager/render.htm", "tab=on_sale", kDesktopUserAgent, "t=1"},
      {"/order/buyer_order_list.htm", "", kDesktopUserAgent, "a=1"},
      {"/user/order-new/list.php", "", kMobileUserAgent, "w=1"},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].path, expected[i].path);
    EXPECT_EQ(requests[i].query, expected[i].query);
    EXPECT_EQ(requests[i].Header("User-Agent"), UserAgentOf(expected[i].agent));
    EXPECT_TRUE(requests[i].Header("Cookie") == expected[i].cookie) << i;
  }
  EXPECT_EQ(requests[3].path, "/f_ht/ajcx/ml.aspx");
}

TEST_F(KeepAlive, EachStoreSessionVisitsTheBackOfficeWithItsOwnCookieOnly) {
  // Takes the folders of the same run folder and points the fixture's settings folder at them, so
  // stores added here are the ones the tick reads.
  const appfiles::Folders folders = appfiles::FoldersFor(folders_.config_root.parent_path());  // the same run folder
  folders_.settings_folder = folders.settings_folder;
  ASSERT_TRUE(AddStore(folders, "二店").ok);
  ASSERT_TRUE(AddStore(folders, "三店").ok);  // never logged in: no session file
  const std::vector<std::filesystem::path> files = StoreCookieFiles(folders.config_root, folders.settings_folder);
  // Three files: the original store plus the two added ones. Only the first two get a session
  // below.
  ASSERT_EQ(files.size(), 3u);
  std::filesystem::create_directories(files[0].parent_path());
  ASSERT_TRUE(WriteCookieFile(files[0], "PASS_ID=sbx-1; shop=one"));
  ASSERT_TRUE(WriteCookieFile(files[1], "PASS_ID=sbx2-2; shop=two"));

  const KeepAliveReport report = Tick();
  // The third store has no session file, so it is Skipped and no file is created for it (checked
  // at the end).
  EXPECT_EQ(report.stores, (std::vector<RowOutcome>{RowOutcome::Refreshed, RowOutcome::Refreshed, RowOutcome::Skipped}));
  std::vector<std::string> cookies;
  for (const auto& r : sandbox_.Requests()) {
    if (r.path != "/home/") continue;
    EXPECT_EQ(r.Header("User-Agent"), UserAgentOf(kDesktopUserAgent));
    cookies.push_back(r.Header("Cookie"));
  }
  // The visits follow the order of StoreCookieFiles, and each one carries only that file's items.
  EXPECT_TRUE(cookies == (std::vector<std::string>{"PASS_ID=sbx-1; shop=one", "PASS_ID=sbx2-2; shop=two"}))
      << "each store's visit carries its own session and nothing of the other";
  // Each file holds its own session, refreshed by the back office's answer.
  for (int i = 0; i < 2; ++i) {
    const auto items = Items(ReadCookieText(files[static_cast<std::size_t>(i)]));
    EXPECT_TRUE(items.count(i == 0 ? "shop=one" : "shop=two"));
    EXPECT_FALSE(items.count(i == 0 ? "shop=two" : "shop=one"));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](auto& item) { return item.rfind("mms_seen=", 0) == 0; }));
  }
  // A rewritten store file keeps owner-only read and write.
  EXPECT_EQ(std::filesystem::status(files[1]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(files[2]));
}

TEST_F(KeepAlive, FailedRequestStillWritesTheStoredCookieFolded) {
  // The connection is reset before any answer, on every Taobao path.
  sandbox_.AddFault({.kind = testing::FaultKind::ResetBeforeAnswer, .path_pattern = "/taobao/.*"});
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Taobao), "a=1; b=; c=DELETED; d=4"));
  auto report = Tick();
  EXPECT_EQ(report.rows[0], RowOutcome::Refreshed);
  // Even with no answer, the stored text is folded and written back: the empty "b=" and the
  // "c=DELETED" items are dropped, and the row still counts as Refreshed.
  EXPECT_TRUE(ReadCookieText(ConfigCookie(Marketplace::Taobao)) == "a=1; d=4");
  EXPECT_TRUE(report.heartbeat_written);  // the tick goes on after a failure
}

TEST_F(KeepAlive, FileThatWouldNotSurviveARewriteIsLeftAlone) {
  const std::string broken = "a=1; x=\x81\x7F; b=2";  // no GBK character
  ASSERT_TRUE(platform::WriteWholeFile(ConfigCookie(Marketplace::Alibaba1688), broken));
  auto report = Tick();
  // The file would not survive a rewrite, so its row is Kept and its bytes stay as they were. It
  // is still visited: 2 requests, 1688 and then the net disk.
  EXPECT_EQ(report.rows[1], RowOutcome::Kept);
  EXPECT_EQ(sandbox_.Requests().size(), 2u);  // still visited
  EXPECT_TRUE(Bytes(ConfigCookie(Marketplace::Alibaba1688)) == broken);
}

TEST_F(KeepAlive, LoginSavedWhileTheRequestRunsIsNotOverwritten) {
  // Another program stores a fresh login while our request is on the way.
  const auto path = ConfigCookie(Marketplace::Taobao);
  // The handler stores a new login while the request is in flight, imitating another program
  // saving a login meanwhile.
  sandbox_.Handle("GET", "/taobao/manager/render\\.htm", [path](const httplib::Request&, httplib::Response& res) {
    WriteCookieFile(path, "fresh=login");
    res.headers.emplace("Set-Cookie", "ka_tb=9; Path=/");
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(WriteCookieFile(path, "old=session"));
  auto report = Tick();
  // Reinstalls the endpoints because the handler above replaced the usual Taobao page.
  testing::InstallSessionEndpoints(sandbox_);  // the usual page again for later tests
  // The tick sees that the file changed under it, keeps the new login and drops its own refresh.
  EXPECT_EQ(report.rows[0], RowOutcome::Kept);
  EXPECT_TRUE(ReadCookieText(path) == "fresh=login");
}

TEST_F(KeepAlive, MegabyteCookieFileLosesNothing) {
  std::string big;
  for (int i = 0; big.size() < 1024 * 1024; ++i) big += (i ? "; k" : "k") + std::to_string(i) + "=v";
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Alibaba1688), big));
  auto report = Tick();
  EXPECT_TRUE(report.heartbeat_written);
  const std::string after = ReadCookieText(ConfigCookie(Marketplace::Alibaba1688));
  // The file must begin with the whole original text. Refreshed items may follow it.
  EXPECT_EQ(after.rfind(big, 0), 0u) << "the stored items must all survive";
}

TEST_F(KeepAlive, RunnerNeverOverlapsTicks) {
  // A 400 ms delay keeps the first tick waiting on Taobao while a second Start is tried.
  sandbox_.AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/taobao/.*",
                     .delay = std::chrono::milliseconds(400)});
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Taobao), "t=1"));
  KeepAliveRunner runner(folders_);
  std::atomic<int> done{0};
  KeepAliveReport last;
  auto on_done = [&](const KeepAliveReport& r) {
    last = r;
    ++done;
  };
  ASSERT_TRUE(runner.Start(on_done));
  EXPECT_TRUE(runner.Running());
  EXPECT_FALSE(runner.Start());  // the first tick is still waiting for its answer
  runner.Wait();
  EXPECT_EQ(done.load(), 1);
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(last.rows[0], RowOutcome::Refreshed);
  // Two requests, Taobao and then the net disk, so the refused Start sent nothing.
  EXPECT_EQ(sandbox_.Requests().size(), 2u);
  sandbox_.ClearFaults();
  // After a tick finishes, the runner accepts a new Start, and on_done runs once per tick.
  EXPECT_TRUE(runner.Start(on_done));
  runner.Wait();
  EXPECT_EQ(done.load(), 2);
}

TEST_F(KeepAlive, RunnerStopsItsTickWhenDestroyed) {
  // The answer is delayed 20 s, but leaving the scope must take under 10 s, so destruction does
  // not wait for that answer.
  sandbox_.AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/taobao/.*",
                     .delay = std::chrono::milliseconds(20000)});
  ASSERT_TRUE(WriteCookieFile(ConfigCookie(Marketplace::Taobao), "t=1"));
  const auto begin = std::chrono::steady_clock::now();
  {
    KeepAliveRunner runner(folders_);
    ASSERT_TRUE(runner.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

}  // namespace
}  // namespace qorvalin::sessions
