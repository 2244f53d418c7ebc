#pragma once

// The Weidian picture-library endpoints of the sandbox (API host):
//   POST /media/image.listGroup/1.0      the store's picture groups
//   POST /media/image.listImages/1.0     one page of a group (pageSize 20) or of
//                                        the whole library (pageSize 100)
//   POST /media/image.deleteImages/1.0   deletes the ids it is given
// Each takes the form field "param" holding URL-encoded JSON and refuses a body
// that is anything else (a field too many, JSON that does not parse, an id that
// is not a number). Every answer sets the cookie "wd_visits" to the number of
// answers given so far. ResetWeidian (tests call it in their SetUp) brings back
// the default library.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.h"

namespace qorvalin::testing {

// The cookie every Weidian API answer sets ("wd_visits=<n>").
inline constexpr std::string_view kWeidianVisitsCookie = "wd_visits";

// Answers a test can script.
inline constexpr std::string_view kWeidianDeleteRefused =
    R"({"status":{"code":81012,"message":"fail","description":"图片正在被商品使用,无法删除"},"result":null})";
inline constexpr std::string_view kWeidianDeleteRefusedSilently = R"({"status":{"code":1},"result":null})";
inline constexpr std::string_view kWeidianNotLoggedIn =
    R"({"status":{"code":2,"message":"未登录","description":"请重新登录"},"result":null})";

struct WeidianGroupSpec {
  std::int64_t id = 0;
  std::string name;
  int pictures = 0;  // how many the group holds at the start
};

// The default library: group 101 "主图" with 250 pictures and group 102
// "详情图" with 130, ids counted up from 700000001 in that order.
std::vector<WeidianGroupSpec> DefaultWeidianLibrary();

// Registers the endpoints above (called from InstallMarketplaceEndpoints).
void InstallWeidianEndpoints(Sandbox& sandbox);

// Back to the default library, no scripted answers, no login needed.
void ResetWeidian();

// Replaces the library (groups in the order given, pictures numbered afresh).
void SetWeidianLibrary(const std::vector<WeidianGroupSpec>& groups);

// Pictures left in a group; 0 counts the whole library.
int WeidianPictureCount(std::int64_t group_id = 0);

// Every id a delete request named, in the order received (refused ones included).
std::vector<std::int64_t> WeidianDeleteRequests();
// The ids actually removed, in order.
std::vector<std::int64_t> WeidianDeletedIds();

// Answers of the delete endpoint, one per request in order (nothing is removed
// by a scripted answer); after the last the endpoint works normally again.
void ScriptWeidianDeleteAnswers(std::vector<std::string> answers);

// Replaces every answer of the picture list or of the group list ("" = normal).
void SetWeidianListAnswer(std::string body);
void SetWeidianGroupsAnswer(std::string body);

// Gives the picture list answers in the form a store may use for long ids:
// every id as a JSON string instead of a number.
void SetWeidianIdsAsText(bool as_text);

// With login required, a request whose cookie lacks kSandboxLoginItem gets
// kWeidianNotLoggedIn.
void RequireWeidianLogin(bool required);

}  // namespace qorvalin::testing
