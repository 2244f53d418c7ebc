/*
 * Fakes the Weidian picture-library API for tests with one process-wide state behind a mutex. Each
 * of the three POST handlers first goes through Admit, which bumps the visit cookie, applies the
 * login gate and checks the "param" form. The handler then either sends a scripted body set by a
 * test or computes its answer from the picture list. The test-side setters and readers take the
 * same mutex. InstallWeidianEndpoints resets everything before it registers the handlers, so every
 * sandbox starts from the default library.
 */
#include "support/sandbox_weidian.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "support/sandbox_sessions.h"

namespace qorvalin::testing {
namespace {

using nlohmann::ordered_json;

// One library entry: its id and the id of the group it sits in.
struct Picture {
  std::int64_t id = 0;
  std::int64_t group = 0;
};

// Shared by the handlers and the test-side functions; every access holds `mutex`.
struct WeidianState {
  std::mutex mutex;
  std::vector<WeidianGroupSpec> groups;
  std::vector<Picture> pictures;  // the library, oldest first
  // Every id a well-formed delete named, including those answered by a script.
  std::vector<std::int64_t> delete_requests;
  // Only ids that were found and erased from `pictures`.
  std::vector<std::int64_t> deleted;
  std::vector<std::string> delete_answers;
  // Index of the next unused entry of `delete_answers`; once it reaches the end, deletes work
  // normally again.
  std::size_t delete_next = 0;
  // When non-empty, sent verbatim in place of the computed picture list; the same holds for
  // `groups_answer`.
  std::string list_answer;
  std::string groups_answer;
  bool ids_as_text = false;
  bool login_required = false;
  // Counts every admitted request, including those refused for login or a bad form.
  int visits = 0;
};

WeidianState& State() {
  // Allocated on first use and never deleted, so the state is not destroyed at exit.
  static auto* state = new WeidianState();
  return *state;
}

// The answer to any malformed request: status code 3 and a null result.
constexpr std::string_view kBadParam = R"({"status":{"code":3,"message":"参数错误","description":"param"},"result":null})";

// Wraps a result in the success envelope with status code 0.
ordered_json Ok(ordered_json result) {
  return ordered_json{{"status", {{"code", 0}, {"message", "OK"}, {"description", ""}}}, {"result", std::move(result)}};
}

// The JSON of the one form field "param"; nothing when the body is any other form.
std::optional<ordered_json> ParamOf(const std::string& body) {
  constexpr std::string_view kField = "param=";
  // Only a body that starts with "param=" and holds no '&' passes, so "param=%7B%7D" is accepted
  // and "param=%7B%7D&x=1" is refused.
  if (body.rfind(kField, 0) != 0 || body.find('&') != std::string::npos) return std::nullopt;
  // The flag makes decode_url turn '+' into a space, and parse with exceptions off yields a
  // discarded value instead of throwing on bad JSON.
  ordered_json value = ordered_json::parse(httplib::detail::decode_url(body.substr(kField.size()), true), nullptr, false);
  // Valid JSON that is an array or a scalar is refused as well.
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Common to every endpoint: the visits cookie, the login gate and the form
// check. Returns the param JSON when the handler should answer itself.
std::optional<ordered_json> Admit(const httplib::Request& req, httplib::Response& res, WeidianState& s) {
  // Counted before the login check, so the third request of any kind sets "wd_visits=3".
  ++s.visits;
  res.set_header("Set-Cookie", std::string(kWeidianVisitsCookie) + "=" + std::to_string(s.visits) + "; Path=/");
  // The login gate comes before the form check, so a caller who is not logged in gets the
  // not-logged-in body even when the body is malformed.
  if (s.login_required && !HasSandboxLogin(req)) {
    res.set_content(std::string(kWeidianNotLoggedIn), "application/json;charset=UTF-8");
    return std::nullopt;
  }
  auto param = ParamOf(req.body);
  // On failure the response already holds the refusal, and the caller only returns.
  if (!param) res.set_content(std::string(kBadParam), "application/json;charset=UTF-8");
  return param;
}

void Answer(httplib::Response& res, const ordered_json& json) {
  res.set_content(json.dump(), "application/json;charset=UTF-8");
}

void ListGroups(const httplib::Request& req, httplib::Response& res) {
  WeidianState& s = State();
  std::lock_guard lock(s.mutex);
  auto param = Admit(req, res, s);
  if (!param) return;
  // A scripted body replaces the whole computed answer, but only after admission.
  if (!s.groups_answer.empty()) return res.set_content(s.groups_answer, "application/json;charset=UTF-8");
  ordered_json groups = ordered_json::array();
  for (const auto& g : s.groups) {
    // Counted live from `pictures`, so deletions show up in the next group list.
    const auto count = std::count_if(s.pictures.begin(), s.pictures.end(), [&](const Picture& p) { return p.group == g.id; });
    groups.push_back({{"id", g.id}, {"groupName", g.name}, {"imageCount", count}});
  }
  Answer(res, Ok({{"groups", groups}}));
}

void ListImages(const httplib::Request& req, httplib::Response& res) {
  WeidianState& s = State();
  std::lock_guard lock(s.mutex);
  auto param = Admit(req, res, s);
  if (!param) return;
  if (!s.list_answer.empty()) return res.set_content(s.list_answer, "application/json;charset=UTF-8");
  const ordered_json& p = *param;
  // With "groupId" the list is limited to that group; without it the whole library is listed.
  const bool by_group = p.contains("groupId");
  // value() with a null default makes a missing field fail the integer test in the same way as a
  // wrongly typed one.
  if (!p.value("currentPage", ordered_json()).is_number_integer() ||
      !p.value("pageSize", ordered_json()).is_number_integer() ||
      (by_group && !p["groupId"].is_number_integer())) {
    return res.set_content(std::string(kBadParam), "application/json;charset=UTF-8");
  }
  const std::int64_t page = p["currentPage"].get<std::int64_t>();
  // For example, pageSize 500 becomes 100 and 0 becomes 1.
  const std::int64_t size = std::clamp<std::int64_t>(p["pageSize"].get<std::int64_t>(), 1, 100);
  std::vector<Picture> chosen;
  for (const Picture& picture : s.pictures) {
    if (!by_group || picture.group == p["groupId"].get<std::int64_t>()) chosen.push_back(picture);
  }
  ordered_json images = ordered_json::array();
  // A page below 1 counts as page 1. Page 3 with size 20 gives items 40 to 59, and a page past the
  // end gives an empty array.
  const std::int64_t from = (std::max<std::int64_t>(page, 1) - 1) * size;
  for (std::int64_t k = from; k < from + size && k < static_cast<std::int64_t>(chosen.size()); ++k) {
    const Picture& picture = chosen[static_cast<std::size_t>(k)];
    // With ids_as_text, 700000001 is sent as the string "700000001".
    ordered_json id = s.ids_as_text ? ordered_json(std::to_string(picture.id)) : ordered_json(picture.id);
    images.push_back({{"id", id},
                      {"groupId", picture.group},
                      {"url", "https://" + req.get_header_value("Host") + "/media/" + std::to_string(picture.id) + ".jpg"}});
  }
  // "total" is the size of the whole selection, not of the page.
  Answer(res, Ok({{"images", images}, {"total", chosen.size()}}));
}

void DeleteImages(const httplib::Request& req, httplib::Response& res) {
  WeidianState& s = State();
  std::lock_guard lock(s.mutex);
  auto param = Admit(req, res, s);
  if (!param) return;
  const ordered_json ids = param->value("imageIds", ordered_json());
  // An empty array, or any element that is not an integer, gets the bad-param answer, and nothing
  // is recorded.
  const bool well_formed = ids.is_array() && !ids.empty() &&
                           std::all_of(ids.begin(), ids.end(), [](const ordered_json& id) { return id.is_number_integer(); });
  if (!well_formed) return res.set_content(std::string(kBadParam), "application/json;charset=UTF-8");
  // Ids are recorded before the scripted check, so scripted refusals still appear in
  // WeidianDeleteRequests.
  for (const auto& id : ids) s.delete_requests.push_back(id.get<std::int64_t>());
  // Each scripted answer serves exactly one request and removes nothing.
  if (s.delete_next < s.delete_answers.size()) {
    return res.set_content(s.delete_answers[s.delete_next++], "application/json;charset=UTF-8");
  }
  for (const auto& id : ids) {
    const std::int64_t wanted = id.get<std::int64_t>();
    auto it = std::find_if(s.pictures.begin(), s.pictures.end(), [&](const Picture& p) { return p.id == wanted; });
    // An unknown id is skipped. A repeated id is not found the second time, so it lands in
    // `deleted` only once, and the answer is still success.
    if (it == s.pictures.end()) continue;
    s.pictures.erase(it);
    s.deleted.push_back(wanted);
  }
  Answer(res, Ok(true));
}

// Numbers ids consecutively across the groups in the order given. With the default library, 101
// gets 700000001 to 700000250 and 102 gets 700000251 to 700000380. Scripts and logs are left
// untouched.
void ApplyLibrary(WeidianState& s, const std::vector<WeidianGroupSpec>& groups) {
  s.groups = groups;
  s.pictures.clear();
  std::int64_t next = 700000001;
  for (const auto& g : groups) {
    for (int k = 0; k < g.pictures; ++k) s.pictures.push_back({.id = next++, .group = g.id});
  }
}

}  // namespace

std::vector<WeidianGroupSpec> DefaultWeidianLibrary() {
  return {{.id = 101, .name = "主图", .pictures = 250}, {.id = 102, .name = "详情图", .pictures = 130}};
}

// Restores every field, so a test that scripts answers or requires login does not leak into the
// next one.
void ResetWeidian() {
  WeidianState& s = State();
  std::lock_guard lock(s.mutex);
  ApplyLibrary(s, DefaultWeidianLibrary());
  s.delete_requests.clear();
  s.deleted.clear();
  s.delete_answers.clear();
  s.delete_next = 0;
  s.list_answer.clear();
  s.groups_answer.clear();
  s.ids_as_text = false;
  s.login_required = false;
  s.visits = 0;
}

// Replaces only the groups and pictures; delete logs, scripts and flags stay as they were.
void SetWeidianLibrary(const std::vector<WeidianGroupSpec>& groups) {
  std::lock_guard lock(State().mutex);
  ApplyLibrary(State(), groups);
}

int WeidianPictureCount(std::int64_t group_id) {
  WeidianState& s = State();
  std::lock_guard lock(s.mutex);
  // group_id 0 matches every picture.
  return static_cast<int>(std::count_if(s.pictures.begin(), s.pictures.end(),
                                        [&](const Picture& p) { return group_id == 0 || p.group == group_id; }));
}

std::vector<std::int64_t> WeidianDeleteRequests() {
  std::lock_guard lock(State().mutex);
  // Returns a copy taken under the lock.
  return State().delete_requests;
}

std::vector<std::int64_t> WeidianDeletedIds() {
  std::lock_guard lock(State().mutex);
  return State().deleted;
}

void ScriptWeidianDeleteAnswers(std::vector<std::string> answers) {
  std::lock_guard lock(State().mutex);
  State().delete_answers = std::move(answers);
  // Rewinds so the new script starts from its first answer.
  State().delete_next = 0;
}

void SetWeidianListAnswer(std::string body) {
  std::lock_guard lock(State().mutex);
  State().list_answer = std::move(body);
}

void SetWeidianGroupsAnswer(std::string body) {
  std::lock_guard lock(State().mutex);
  State().groups_answer = std::move(body);
}

void SetWeidianIdsAsText(bool as_text) {
  std::lock_guard lock(State().mutex);
  State().ids_as_text = as_text;
}

void RequireWeidianLogin(bool required) {
  std::lock_guard lock(State().mutex);
  State().login_required = required;
}

void InstallWeidianEndpoints(Sandbox& sandbox) {
  // The paths are regular expressions, so the dots are escaped to match literally.
  ResetWeidian();
  sandbox.Handle("POST", "/media/image\\.listGroup/1\\.0", ListGroups);
  sandbox.Handle("POST", "/media/image\\.listImages/1\\.0", ListImages);
  sandbox.Handle("POST", "/media/image\\.deleteImages/1\\.0", DeleteImages);
}

}  // namespace qorvalin::testing
