#include "web/request_set.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

namespace qorvalin::web {
namespace {

using testing::FaultKind;
using testing::Sandbox;

// Every request a set started, waited for to its end.
void WaitForAll(RequestSet& set, std::vector<RequestSet::Ticket>* order = nullptr) {
  while (set.running() > 0) {
    for (auto ticket : set.Wait(std::chrono::seconds(20)))
      if (order) order->push_back(ticket);
  }
}

std::set<std::uint64_t> Connections(const std::vector<testing::LoggedRequest>& log) {
  std::set<std::uint64_t> ids;
  for (const auto& r : log) ids.insert(r.connection);
  return ids;
}

TEST(RequestSetTest, RequestsGoTogetherAndGiveWhatTheOperationsGive) {
  Sandbox& sandbox = Sandbox::Shared();
  const HttpObjectFetchOptions object{.method = HttpMethod::Post, .post_text = "x=1", .cookie = "a=1",
                                      .headers = "X-Test: set"};
  const HttpFetchOptions plain{.cookie = "b=2"};
  // The same requests one after the other, as the operations make them.
  const HttpObjectFetchResult alone = HttpObjectFetch(sandbox.Url("/echo"), object);
  const HttpFetchResult alone_plain = HttpFetch(sandbox.Url("/set-cookie?c=n%3D1"), plain);
  const auto sequential = sandbox.Requests();
  ASSERT_EQ(sequential.size(), 2u);
  sandbox.ClearLog();

  // Held by the sandbox for a moment, so all of them are in flight at once.
  sandbox.AddFault({.kind = FaultKind::Delay, .path_pattern = "/(echo|set-cookie)", .delay = std::chrono::milliseconds(300)});
  RequestSet set;
  std::vector<RequestSet::Ticket> objects;
  for (int i = 0; i < 4; ++i) objects.push_back(set.StartObjectFetch(sandbox.Url("/echo"), object));
  const auto cookie_ticket = set.StartFetch(sandbox.Url("/set-cookie?c=n%3D1"), plain);
  const auto unopened = set.StartObjectFetch("file:///etc/hostname", object);
  std::vector<RequestSet::Ticket> order;
  WaitForAll(set, &order);
  EXPECT_EQ(order.size(), 6u);
  EXPECT_EQ(order.front(), unopened) << "a request that never runs ends first";

  for (auto ticket : objects) {
    HttpObjectFetchResult r = set.TakeObjectFetch(ticket);
    EXPECT_EQ(r.body, alone.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers, alone.headers);
    EXPECT_EQ(r.cookie, alone.cookie);
    EXPECT_TRUE(r.request_sent);
  }
  HttpFetchResult c = set.TakeFetch(cookie_ticket);
  EXPECT_EQ(c.body, alone_plain.body);
  EXPECT_EQ(c.cookie, alone_plain.cookie);
  EXPECT_EQ(c.returned_cookie, alone_plain.returned_cookie);
  EXPECT_EQ(set.TakeObjectFetch(unopened).status, 0);

  // Byte for byte the requests the operations send, each on a connection of
  // its own while they were in flight together.
  const auto together = sandbox.Requests();
  ASSERT_EQ(together.size(), 5u);
  for (const auto& r : together) {
    const auto& same = r.path == "/echo" ? sequential[0] : sequential[1];
    EXPECT_EQ(r.HeadersAfterHost(), same.HeadersAfterHost());
    EXPECT_EQ(r.body, same.body);
  }
  const std::set<std::uint64_t> first_round = Connections(together);
  EXPECT_EQ(first_round.size(), 5u);

  // A request on its own in between (as a submission between two products)
  // leaves them in the cache, and the next round finds them there.
  HttpObjectFetch(sandbox.Url("/echo"), object);
  sandbox.ClearLog();
  RequestSet again;
  for (int i = 0; i < 5; ++i) again.StartObjectFetch(sandbox.Url("/echo"), object);
  WaitForAll(again);
  for (std::uint64_t id : Connections(sandbox.Requests())) EXPECT_EQ(first_round.count(id), 1u) << id;
}

TEST(RequestSetTest, StopEndsEveryRequestAtOnce) {
  Sandbox& sandbox = Sandbox::Shared();
  std::stop_source stop;
  RequestSet set;
  for (int i = 0; i < 4; ++i) set.StartObjectFetch(sandbox.Url("/slow/20000"), {.stop = stop.get_token()});
  // Let all four reach the sandbox first.
  for (int i = 0; i < 200 && sandbox.Requests().size() < 4; ++i) set.Wait(std::chrono::milliseconds(20));
  ASSERT_EQ(sandbox.Requests().size(), 4u);
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  WaitForAll(set);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(RequestSetTest, WakeEndsAWaitFromAnotherThread) {
  Sandbox& sandbox = Sandbox::Shared();
  RequestSet set;
  set.StartObjectFetch(sandbox.Url("/slow/3000"), {});
  set.Wait(std::chrono::milliseconds(50));
  std::jthread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    set.Wake();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(set.Wait(std::chrono::seconds(20)).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(set.running(), 1u);

  // With nothing in flight a Wait still waits for the Wake (work of another
  // thread it is there to hear of), instead of returning at once.
  RequestSet idle;
  std::jthread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    idle.Wake();
  });
  const auto idle_started = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.Wait(std::chrono::seconds(20)).empty());
  const auto waited = std::chrono::steady_clock::now() - idle_started;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2));
}

// Whether a failed request left the machine decides whether the far side may
// have acted on it.
TEST(RequestSetTest, RequestSentTellsAnAnswerLostFromARequestNeverMade) {
  Sandbox& sandbox = Sandbox::Shared();
  // A port nobody listens on: closed again right after it was found free.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int closed_port = ntohs(addr.sin_port);
  ::close(fd);

  HttpObjectFetchResult refused =
      HttpObjectFetch("http://127.0.0.1:" + std::to_string(closed_port) + "/x", {.method = HttpMethod::Post});
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.request_sent);

  // On a connection of its own: libcurl sends a request once more by itself
  // when a connection it reused dies before the answer begins.
  sandbox.AddFault({.kind = FaultKind::ResetBeforeAnswer, .path_pattern = "/echo", .times = 1});
  HttpObjectFetchResult reset = HttpObjectFetch(
      sandbox.Url("/echo", false), {.method = HttpMethod::Post, .post_text = "x", .reuse_connection = false});
  EXPECT_EQ(reset.status, 0);
  EXPECT_TRUE(reset.request_sent);
  EXPECT_EQ(sandbox.Requests().size(), 1u);

  HttpObjectFetchResult answered = HttpObjectFetch(sandbox.Url("/echo", false), {.method = HttpMethod::Post});
  EXPECT_EQ(answered.status, 200);
  EXPECT_TRUE(answered.request_sent);
}

}  // namespace
}  // namespace qorvalin::web
