#include "pinduoduo/upload/shop_fields.h"

#include "platform/text_helpers.h"
#include "sessions/login_checks.h"
#include "web/text_helpers.h"

namespace qorvalin::pinduoduo {

// Up to its closing quote: a quote escaped inside the name does not end it,
// so the listing text stays valid JSON.
std::string AccountName(std::string_view answer) {
  constexpr std::string_view kMarker = "username\":\"";
  std::size_t start = answer.find(kMarker);
  if (start == std::string_view::npos) return "";
  start += kMarker.size();
  bool escaped = false;
  for (std::size_t i = start; i < answer.size(); ++i) {
    if (escaped) {
      escaped = false;
    } else if (answer[i] == '\\') {
      escaped = true;
    } else if (answer[i] == '"') {
      return std::string(answer.substr(start, i - start));
    }
  }
  return "";
}

// The store id goes into the listing as a bare number; anything but digits
// would let the account answer write members of its own into the listing.
std::string StoreId(std::string_view account_answer) {
  std::string id = platform::TextBetween(account_answer, "\"mall_id\":", ",");
  return platform::IsAllDigits(id) ? id : std::string();
}

std::string ShopFields(int listing_state_index, std::string_view account_answer) {
  const std::string state = std::to_string(listing_state_index < 0 ? 0 : listing_state_index + 1);
  return "\"Shelf_mode\":\"" + state + "\",\"owner_name\":\"" +
         AccountName(account_answer) + "\",\"owner_id\":" +
         StoreId(account_answer) + ",";
}

StoreLogin CheckStoreLogin(const std::string& cookie, std::stop_token stop) {
  StoreLogin login;
  if (cookie.empty()) return login;
  const std::string answer = sessions::FetchPinduoduoUserInfo(cookie, {.stop = stop});
  if (answer.empty()) {
    login.state = StoreLogin::State::Unknown;
    return login;
  }
  login.store_id = StoreId(answer);
  if (login.store_id.empty()) return login;
  login.state = StoreLogin::State::LoggedIn;
  login.account = web::UnescapeUnicode(AccountName(answer));
  return login;
}

std::string StoreLoginText(const StoreLogin& login) {
  switch (login.state) {
    case StoreLogin::State::LoggedIn:
      return login.account.empty() ? "已登录" : "已登录(账号 " + login.account + ")";
    case StoreLogin::State::LoggedOut: return "未登录或已失效";
    case StoreLogin::State::Unknown: break;
  }
  return "登录状态未知(请求没有得到回答)";
}

std::string ProductShopFields(std::string_view shop_fields, std::string_view category_id) {
  return std::string(shop_fields) + "\"catid\":" +
         std::string(category_id.empty() ? kFallbackCategory : category_id) + ",";
}

}  // namespace qorvalin::pinduoduo
