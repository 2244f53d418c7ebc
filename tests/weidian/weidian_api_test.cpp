/*
 * Calls each store request function alone against the sandbox and checks the exact bytes of what
 * was sent, how ids and group ids are screened before they reach a body, how answers are read back
 * into ids, groups and messages, and how cookies set by answers are merged into the shared cookie.
 * Each test starts from the fixture's reset store of 380 pictures.
 */
#include "weidian/weidian_api.h"

#include <functional>

#include "sessions/user_agents.h"
#include "weidian/weidian_fixture.h"

namespace qorvalin::weidian {
namespace {

using testing::FaultKind;

using WeidianApi = WeidianSandboxTest;

TEST_F(WeidianApi, EachRequestSendsItsBodyByteForByte) {
  struct Case {
    const char* name;
    std::function<void(WeidianCookie&)> call;
    std::string_view path;
    const char* body;
  };
  // A group list carries groupId and pageSize 20; an all-pictures list leaves groupId out and asks
  // for 100. Deleted ids are written as bare JSON numbers.
  const Case cases[] = {
      {"groups", [](WeidianCookie& c) { ListPictureGroups(c); }, kGroupsPath, "param=%7B%7D"},
      {"group page", [](WeidianCookie& c) { ListPictures(c, "101", 1); }, kImagesPath,
       "param=%7B%22groupId%22%3A101%2C%22currentPage%22%3A1%2C%22pageSize%22%3A20%7D"},
      {"all pictures", [](WeidianCookie& c) { ListPictures(c, "", 3); }, kImagesPath,
       "param=%7B%22currentPage%22%3A3%2C%22pageSize%22%3A100%7D"},
      {"delete", [](WeidianCookie& c) { DeletePictures(c, {"11", "12", "13"}); }, kDeletePath,
       "param=%7B%22imageIds%22%3A%5B11%2C12%2C13%5D%7D"},
  };
  for (const auto& c : cases) {
    sandbox_->ClearLog();
    WeidianCookie cookie("seller=abc; token=t1");
    c.call(cookie);
    auto requests = sandbox_->Requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST") << c.name;
    EXPECT_TRUE(r.tls) << c.name;
    EXPECT_EQ(r.path, c.path) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded") << c.name;
    // The shared constant includes the header name, so the name is prefixed before comparing.
    EXPECT_EQ("User-Agent: " + r.Header("User-Agent"), sessions::kDesktopUserAgent) << c.name;
    EXPECT_TRUE(r.Header("Cookie") == "seller=abc; token=t1") << c.name;
  }
}

TEST_F(WeidianApi, IdsThatAreNoNumbersNeverReachTheBody) {
  WeidianCookie cookie;
  // Empty, fractional, negative and non-numeric ids are dropped, and the rest are sent in the
  // order given; the call is still true.
  EXPECT_TRUE(DeletePictures(cookie, {"700000001", "1]}&x=", "", "1.5", "-4", "700000002"}));
  auto deletes = RequestsTo(kDeletePath);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].body, "param=%7B%22imageIds%22%3A%5B700000001%2C700000002%5D%7D");
  EXPECT_EQ(testing::WeidianDeletedIds(), (std::vector<std::int64_t>{700000001, 700000002}));

  // Nothing usable: nothing is sent.
  sandbox_->ClearLog();
  // When no id survives the screening, or the list is empty, the call is false and sends nothing.
  // An encoded group id is refused the same way, and the list returns empty text.
  EXPECT_FALSE(DeletePictures(cookie, {"abc", "1e5"}));
  EXPECT_FALSE(DeletePictures(cookie, {}));
  // A group id is checked the same way before it goes into a list body.
  EXPECT_EQ(ListPictures(cookie, "7%2C%22pageSize%22%3A100", 1), "");
  EXPECT_TRUE(sandbox_->Requests().empty());
}

TEST_F(WeidianApi, DeleteIsTrueOnlyWhenTheStoreSaysCodeZero) {
  WeidianCookie cookie;
  std::string answer;
  // True needs "code":0 followed by a comma in the answer, so {"status":{"code":0}} is false; only
  // the first call removes a picture, leaving 379.
  EXPECT_TRUE(DeletePictures(cookie, {"700000001"}, {}, &answer));
  EXPECT_NE(answer.find("\"code\":0,"), std::string::npos);

  testing::ScriptWeidianDeleteAnswers({std::string(testing::kWeidianDeleteRefused),
                                       R"({"status":{"code":0}})", R"({"status":{"code":10,"x":0}})"});
  EXPECT_FALSE(DeletePictures(cookie, {"700000002"}, {}, &answer));
  EXPECT_EQ(AnswerMessage(answer), "图片正在被商品使用,无法删除");
  EXPECT_FALSE(DeletePictures(cookie, {"700000002"}));  // "code":0 without the comma
  EXPECT_FALSE(DeletePictures(cookie, {"700000002"}));
  EXPECT_EQ(testing::WeidianPictureCount(), 379);

  // A reset connection gives false and clears the answer text.
  sandbox_->AddFault({.kind = FaultKind::ResetBeforeAnswer, .path_pattern = ".*deleteImages.*"});
  EXPECT_FALSE(DeletePictures(cookie, {"700000002"}, {}, &answer));
  EXPECT_EQ(answer, "");
}

TEST_F(WeidianApi, EveryAnswerThatSetsCookiesUpdatesTheSharedCookie) {
  // Merging replaces the old wd_visits and places the cookies that were set ahead of the kept
  // ones; the next request carries the merged text, and its answer raises the count to 2.
  WeidianCookie cookie("seller=abc; wd_visits=old");
  ListPictureGroups(cookie);
  EXPECT_TRUE(cookie.Text() == "wd_visits=1; seller=abc");
  ListPictures(cookie, "", 1);
  auto requests = sandbox_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].Header("Cookie") == "wd_visits=1; seller=abc");
  EXPECT_TRUE(cookie.Text() == "wd_visits=2; seller=abc");

  // An answer that sets nothing leaves the text exactly as it was.
  WeidianCookie untouched("a=1; a=2; b=deleted");
  untouched.Merge("");
  untouched.Merge("  ");
  EXPECT_TRUE(untouched.Text() == "a=1; a=2; b=deleted");
}

TEST_F(WeidianApi, AnswersAreReadUnderTheirPaths) {
  WeidianCookie cookie;
  auto groups = ReadPictureGroups(ListPictureGroups(cookie));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "主图");
  EXPECT_EQ(groups[0].id, "101");
  EXPECT_EQ(groups[1].name, "详情图");

  auto page = ReadPictureIds(ListPictures(cookie, "102", 1));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 20u);
  EXPECT_EQ(page->front(), "700000251");
  EXPECT_EQ(ReadPictureIds(ListPictures(cookie, "", 1))->size(), 100u);

  struct Case {
    const char* answer;
    std::optional<std::vector<std::string>> ids;
  };
  // A missing answer, a non-JSON answer or "images" that is not an array gives nullopt, while an
  // empty array gives an empty list. An entry without an id, or a number above 2^53 that a double
  // cannot hold exactly, gives an empty string in its place.
  const Case cases[] = {
      {"<html>busy</html>", std::nullopt},
      {"", std::nullopt},
      {R"({"result":{"images":{"id":1}}})", std::nullopt},
      {R"({"result":{"images":"none"}})", std::nullopt},
      {R"({"result":{"images":[]}})", std::vector<std::string>{}},
      // Long ids keep every digit, as numbers and as texts; a number too long
      // to be read exactly is left empty rather than turned into another id.
      {R"({"result":{"images":[{"id":12345678901234},{"id":"98765432109876543"},{"x":1},{"id":12345678901234567}]}})",
       std::vector<std::string>{"12345678901234", "98765432109876543", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadPictureIds(c.answer), c.ids) << c.answer;
  EXPECT_TRUE(ReadPictureGroups(R"({"result":{"groups":{"a":1}}})").empty());
  EXPECT_TRUE(ReadPictureGroups("not json").empty());
}

TEST_F(WeidianApi, AnswerMessagePrefersTheDescription) {
  // A blank description falls back to the message, and no text at all gives an empty string.
  EXPECT_EQ(AnswerMessage(R"({"status":{"code":2,"message":"未登录","description":"请重新登录"}})"), "请重新登录");
  EXPECT_EQ(AnswerMessage(R"({"status":{"code":2,"message":"未登录","description":" "}})"), "未登录");
  EXPECT_EQ(AnswerMessage(R"({"status":{"code":2}})"), "");
  EXPECT_EQ(AnswerMessage("garbage"), "");
}

// Both addresses use https and keep the host's port.
TEST(WeidianAddresses, LoginAndMediaCentreOnTheSellerHost) {
  web::Endpoints endpoints;
  endpoints.weidian_seller_host = "seller.example:8443";
  EXPECT_EQ(WeidianLoginAddress(endpoints), "https://seller.example:8443/loginNew/#/login/loginMain");
  EXPECT_EQ(MediaCentreAddress(endpoints), "https://seller.example:8443/weidian-pc/media-center/#/");
}

}  // namespace
}  // namespace qorvalin::weidian
