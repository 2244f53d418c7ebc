#pragma once

#include <stop_token>
#include <string>
#include <string_view>

// The shop members every listing of a run carries, built once per run from the
// listing state and the store account.
namespace qorvalin::pinduoduo {

// Category used when the category search finds none for a product.
inline constexpr std::string_view kFallbackCategory = "17087";

// The store id (mall_id) of the account answer when it is a number; empty
// otherwise: a logged-out or expired session answers without one.
std::string StoreId(std::string_view account_answer);

// The account name ("username") of the account answer as the answer writes it
// (escapes kept); empty when it has none.
std::string AccountName(std::string_view account_answer);

// "\"Shelf_mode\":\"" + state + "\",\"owner_name\":\"" + user name +
// "\",\"owner_id\":" + mall id + ",". `listing_state_index` is the selected
// item of the listing-state choice ("出售中" 0, "仓库中" 1, nothing -1), sent
// as index + 1; user name and mall id are cut out of the account answer.
std::string ShopFields(int listing_state_index, std::string_view account_answer);

// The shop members of one product: the run's fields plus its category member
// ("\"catid\":" + id + ","), the fallback category when `category_id` is empty.
std::string ProductShopFields(std::string_view shop_fields, std::string_view category_id);

// Whether a store session is logged in, as the account request answers.
struct StoreLogin {
  enum class State {
    LoggedIn,   // the answer names the store
    LoggedOut,  // no session, or an answer without a store: expired or logged out
    Unknown,    // the request got no answer (network): nothing can be said
  };
  State state = State::LoggedOut;
  std::string account;   // the account name (escapes undone), when logged in
  std::string store_id;  // mall id, when logged in
};

// One light request (the account answer) for the session; no request at all
// for an empty session. Call it off the window thread.
StoreLogin CheckStoreLogin(const std::string& cookie, std::stop_token stop = {});

// "已登录(账号 …)", "未登录或已失效", "登录状态未知(请求没有得到回答)".
std::string StoreLoginText(const StoreLogin& login);

}  // namespace qorvalin::pinduoduo
