#include "weidian/weidian_api.h"

#include <cmath>

#include "json/json_doc.h"
#include "platform/text_helpers.h"
#include "sessions/user_agents.h"
#include "web/cookie_text.h"
#include "web/http_fetch.h"
#include "web/text_helpers.h"

namespace qorvalin::weidian {
namespace {

const web::Endpoints& Table(const WeidianRequestOptions& options) {
  return options.endpoints != nullptr ? *options.endpoints : web::GetEndpoints();
}

// One form POST to the API host. The cookie is read when the request starts and
// the answer's cookies are folded in when it ends, so a second worker's request
// in between loses nothing.
std::string PostForm(WeidianCookie& cookie, std::string_view path, std::string body,
                     const WeidianRequestOptions& options) {
  const std::string url = "https://" + Table(options).weidian_api_host + std::string(path);
  web::HttpFetchResult result = web::HttpFetch(url, {.method = web::HttpMethod::Post,
                                                     .post_text = std::move(body),
                                                     .cookie = cookie.Text(),
                                                     .headers = std::string(sessions::kDesktopUserAgent),
                                                     .merge_cookies = false,
                                                     .stop = options.stop});
  cookie.Merge(std::move(result.returned_cookie));
  return web::Utf8ToAnsi(result.body);
}

// An id as the answer holds it. The program's usual number text keeps 13
// significant digits, which would turn a longer id into another picture's, so a
// number is taken in its JSON form; beyond 2^53 not even that is exact (numbers
// are read as doubles), and such an id comes back empty, to be left out.
std::string IdAt(const json::JsonDoc& doc, const std::string& path) {
  if (doc.get_type(path) != json::JsonKind::Number) return doc.get_text(path);
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  if (std::fabs(doc.get_number(path)) >= kExactLimit) return {};
  return doc.get_text(path, true);
}

}  // namespace

void WeidianCookie::Set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::string WeidianCookie::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void WeidianCookie::Merge(std::string returned_cookie) {
  if (platform::TrimBlanks(returned_cookie).empty()) return;
  std::lock_guard lock(mutex_);
  web::CookieMerge(text_, returned_cookie);
}

std::string WeidianLoginAddress(const web::Endpoints& endpoints) {
  return "https://" + endpoints.weidian_seller_host + "/loginNew/#/login/loginMain";
}

std::string MediaCentreAddress(const web::Endpoints& endpoints) {
  return "https://" + endpoints.weidian_seller_host + "/weidian-pc/media-center/#/";
}

std::string ListPictureGroups(WeidianCookie& cookie, const WeidianRequestOptions& options) {
  return PostForm(cookie, "/media/image.listGroup/1.0", "param=%7B%7D", options);
}

std::string ListPictures(WeidianCookie& cookie, std::string_view group_id, int page,
                         const WeidianRequestOptions& options) {
  std::string body;
  if (group_id.empty()) {
    body = "param=%7B%22currentPage%22%3A" + std::to_string(page) + "%2C%22pageSize%22%3A100%7D";
  } else {
    // The id stands unquoted in the JSON and unencoded in the form: anything but
    // digits would change what the request asks for.
    if (!platform::IsAllDigits(group_id)) return {};
    body = "param=%7B%22groupId%22%3A" + std::string(group_id) + "%2C%22currentPage%22%3A" + std::to_string(page) +
           "%2C%22pageSize%22%3A20%7D";
  }
  return PostForm(cookie, "/media/image.listImages/1.0", std::move(body), options);
}

bool DeletePictures(WeidianCookie& cookie, const std::vector<std::string>& ids, const WeidianRequestOptions& options,
                    std::string* answer) {
  std::string joined;
  for (const std::string& id : ids) {
    if (!platform::IsAllDigits(id)) continue;
    if (!joined.empty()) joined += "%2C";
    joined += id;
  }
  if (answer != nullptr) answer->clear();
  if (joined.empty()) return false;
  std::string text = PostForm(cookie, "/media/image.deleteImages/1.0",
                              "param=%7B%22imageIds%22%3A%5B" + joined + "%5D%7D", options);
  const bool accepted = text.find("\"code\":0,") != std::string::npos;
  if (answer != nullptr) *answer = std::move(text);
  return accepted;
}

std::vector<PictureGroup> ReadPictureGroups(std::string_view answer) {
  std::vector<PictureGroup> groups;
  json::JsonDoc doc;
  if (!doc.parse(answer) || doc.get_type("result.groups") != json::JsonKind::Array) return groups;
  const int count = doc.get_count("result.groups");
  for (int k = 0; k < count; ++k) {
    const std::string at = "result.groups[" + std::to_string(k) + "]";
    groups.push_back({.name = doc.get_text(at + ".groupName"), .id = IdAt(doc, at + ".id")});
  }
  return groups;
}

std::optional<std::vector<std::string>> ReadPictureIds(std::string_view answer) {
  json::JsonDoc doc;
  if (!doc.parse(answer) || doc.get_type("result.images") != json::JsonKind::Array) return std::nullopt;
  std::vector<std::string> ids;
  const int count = doc.get_count("result.images");
  ids.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) ids.push_back(IdAt(doc, "result.images[" + std::to_string(k) + "].id"));
  return ids;
}

std::string AnswerMessage(std::string_view answer) {
  json::JsonDoc doc;
  if (!doc.parse(answer)) return {};
  std::string message(platform::TrimBlanks(doc.get_text("status.description")));
  if (message.empty()) message = std::string(platform::TrimBlanks(doc.get_text("status.message")));
  return message;
}

}  // namespace qorvalin::weidian
