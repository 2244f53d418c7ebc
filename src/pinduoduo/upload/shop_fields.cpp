#include "pinduoduo/upload/shop_fields.h"

#include "platform/text_helpers.h"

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

std::string ProductShopFields(std::string_view shop_fields, std::string_view category_id) {
  return std::string(shop_fields) + "\"catid\":" +
         std::string(category_id.empty() ? kFallbackCategory : category_id) + ",";
}

}  // namespace qorvalin::pinduoduo
