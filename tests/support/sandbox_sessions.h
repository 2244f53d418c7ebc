#pragma once

#include <string_view>

#include "support/sandbox.h"

// The session pages of the sandbox marketplace: the three keep-alive pages, the
// three login tests, the Pinduoduo account answer and the net-disk listing.
// Every request lands in the sandbox log with the cookie and User-Agent it sent.
namespace qorvalin::testing {

// A cookie carrying this item counts as logged in on every login test and the
// account answer; any other cookie is logged out.
inline constexpr std::string_view kSandboxLoginItem = "sandbox_login=ok";

// True when the request's cookie holds kSandboxLoginItem as a whole item.
bool HasSandboxLogin(const httplib::Request& req);

// The merchant account answer (numeric mall_id 700001, username "沙盒小店") also
// comes for any cookie text holding this: the store session the sandbox's
// merchant login page sets (PASS_ID, HttpOnly, a value starting "sbx-").
inline constexpr std::string_view kSandboxStoreSession = "PASS_ID=sbx-";

// The sandbox serves two merchant accounts, so two stores can be tried side by
// side. The login page's account "沙盒卖家" is merchant 1 (mall_id 700001,
// "沙盒小店"), "沙盒卖家2" is merchant 2 (mall_id 700002, "沙盒二店"), whose
// session is a PASS_ID starting "sbx2-". Each merchant has goods of its own.
inline constexpr std::string_view kSandboxAccount = "沙盒卖家";
inline constexpr std::string_view kSecondSandboxAccount = "沙盒卖家2";
inline constexpr std::string_view kSecondStoreSession = "PASS_ID=sbx2-";
inline constexpr std::string_view kFirstMallId = "700001";
inline constexpr std::string_view kSecondMallId = "700002";

// The merchant a cookie text speaks for: 2 for a merchant-2 session, 1 for any
// other store session (any PASS_ID, or the sandbox login item), 0 for none.
int SandboxMerchantOf(std::string_view cookie);

// The keep-alive pages answer with one fresh cookie per marketplace
// ("ka_tb", "ka_al", "ka_wd" = count of visits) and delete "stale_item".
void InstallSessionEndpoints(Sandbox& sandbox);

}  // namespace qorvalin::testing
