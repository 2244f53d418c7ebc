#include "pinduoduo/upload/shop_fields.h"

#include "web/text_helpers.h"

namespace qorvalin::pinduoduo {

std::string ShopFields(int listing_state_index, std::string_view account_answer) {
  const std::string state = std::to_string(listing_state_index < 0 ? 0 : listing_state_index + 1);
  return "\"Shelf_mode\":\"" + state + "\",\"owner_name\":\"" +
         web::TextBetween(account_answer, "username\":\"", "\"") + "\",\"owner_id\":" +
         web::TextBetween(account_answer, "\"mall_id\":", ",") + ",";
}

std::string ProductShopFields(std::string_view shop_fields, std::string_view category_id) {
  return std::string(shop_fields) + "\"catid\":" +
         std::string(category_id.empty() ? kFallbackCategory : category_id) + ",";
}

}  // namespace qorvalin::pinduoduo
