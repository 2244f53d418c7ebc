#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "web/endpoints.h"

// The Weidian back-office requests of the picture-library clean-up: picture
// groups, one page of pictures, deletion. Every request is a form POST to the
// API host carrying the seller's cookie and the desktop browser's User-Agent;
// every answer comes back reduced to the ANSI code page.
namespace qorvalin::weidian {

// WeidianCookie: the cookie text of the seller's back-office session. The group
// refresh and the clean-up share one, so it is guarded: each request sends the
// text as it is when the request starts, and the cookies an answer sets are
// folded into the text as it is when the answer arrives.
class WeidianCookie {
 public:
  WeidianCookie() = default;
  explicit WeidianCookie(std::string text) : text_(std::move(text)) {}
  WeidianCookie(const WeidianCookie&) = delete;
  WeidianCookie& operator=(const WeidianCookie&) = delete;

  // Replaces the text (read again from the login browser).
  void Set(std::string text);
  std::string Text() const;
  // Folds the cookies an answer set into the text (CookieMerge); an answer that
  // set none leaves it exactly as it is.
  void Merge(std::string returned_cookie);

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct WeidianRequestOptions {
  const web::Endpoints* endpoints = nullptr;  // nullptr = the table in force
  std::stop_token stop = {};                  // abandons the request at once
};

// The addresses a seller opens: the back-office login page (in the window's
// browser) and the media centre (in the desktop's browser).
std::string WeidianLoginAddress(const web::Endpoints& endpoints);
std::string MediaCentreAddress(const web::Endpoints& endpoints);

// The picture groups of the store: the answer text, "" when the request failed.
std::string ListPictureGroups(WeidianCookie& cookie, const WeidianRequestOptions& options = {});

// Page `page` of the pictures of a group (20 a page) or, with an empty group id,
// of the whole library (100 a page). A group id that is not a plain number sends
// nothing and gives "".
std::string ListPictures(WeidianCookie& cookie, std::string_view group_id, int page,
                         const WeidianRequestOptions& options = {});

// Deletes the pictures; true when the store accepted ("\"code\":0,"). Ids that
// are not plain numbers are left out, and with none left nothing is sent.
// `answer`, when given, receives the answer text.
bool DeletePictures(WeidianCookie& cookie, const std::vector<std::string>& ids,
                    const WeidianRequestOptions& options = {}, std::string* answer = nullptr);

// A picture group as the group answer lists it.
struct PictureGroup {
  std::string name;
  std::string id;
};

// The groups of a group answer, in order; none for a failed or foreign answer.
std::vector<PictureGroup> ReadPictureGroups(std::string_view answer);

// The ids of a picture-page answer, in order (an id is taken as it stands in the
// answer: a long number keeps every digit). Nothing when the answer is no JSON or
// its "result.images" is no array, which tells a failed request from an empty page.
std::optional<std::vector<std::string>> ReadPictureIds(std::string_view answer);

// What an answer says about itself when it refuses ("status.description", else
// "status.message"); "" when it says nothing.
std::string AnswerMessage(std::string_view answer);

}  // namespace qorvalin::weidian
