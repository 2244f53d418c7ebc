/*
 * Answers the sandbox's session checks: keep-alive pages, login checks for three marketplaces, the
 * Pinduoduo account answer and a net-disk listing. Each handler decides login state from the
 * request's Cookie header alone. The sandbox login item must appear as a whole "; "-separated
 * item, while store sessions are found by substring. The merchant-2 session is tested before the
 * general PASS_ID rules because its cookie also contains "PASS_ID=".
 */
#include "support/sandbox_sessions.h"

#include <atomic>
#include <string>

#include "platform/text_codec.h"

namespace qorvalin::testing {

int SandboxMerchantOf(std::string_view cookie) {
  // Checked first: "PASS_ID=sbx2-3" also contains "PASS_ID=", and that would otherwise map it to
  // merchant 1.
  if (cookie.find(kSecondStoreSession) != std::string_view::npos) return 2;
  const std::string padded = "; " + std::string(cookie) + "; ";
  if (cookie.find("PASS_ID=") != std::string_view::npos ||
      padded.find("; " + std::string(kSandboxLoginItem) + "; ") != std::string::npos)
    return 1;
  return 0;
}

bool HasSandboxLogin(const httplib::Request& req) {
  const std::string cookie = req.get_header_value("Cookie");
  // Items are "; " separated; match a whole item only.
  const std::string padded = "; " + cookie + "; ";
  return padded.find("; " + std::string(kSandboxLoginItem) + "; ") != std::string::npos;
}

namespace {

Handler KeepAlivePage(std::string cookie_name) {
  // One counter per page, shared by every call of that handler and atomic because requests may be
  // served concurrently; the third visit sets e.g. "ka_tb=3".
  auto visits = std::make_shared<std::atomic<int>>(0);
  return [cookie_name, visits](const httplib::Request& req, httplib::Response& res) {
    const int n = ++*visits;
    res.headers.emplace("Set-Cookie", cookie_name + "=" + std::to_string(n) + "; Path=/; HttpOnly");
    if (req.get_header_value("Cookie").find("stale_item=") != std::string::npos)
      res.headers.emplace("Set-Cookie", "stale_item=deleted; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    res.set_content("<html><body>back office</body></html>", "text/html; charset=utf-8");
  };
}

// The merchant back-office also knows the sessions its own login page opens
// (PASS_ID "sbx-..." and "sbx2-..."), so a login in the embedded browser
// reaches the account of the merchant who logged in.
int AccountMerchant(const httplib::Request& req) {
  const std::string cookie = req.get_header_value("Cookie");
  if (cookie.find(kSecondStoreSession) != std::string::npos) return 2;
  // Narrower than SandboxMerchantOf: a PASS_ID counts only with the "sbx-" prefix, so other
  // PASS_ID values get the expired-session answer.
  if (HasSandboxLogin(req) || cookie.find(kSandboxStoreSession) != std::string::npos) return 1;
  return 0;
}

}  // namespace

void InstallSessionEndpoints(Sandbox& sandbox) {
  // Keep-alive pages (Taobao item manager, 1688 orders, Weidian orders).
  sandbox.Handle("GET", "/taobao/manager/render\\.htm", KeepAlivePage("ka_tb"));
  sandbox.Handle("GET", "/order/buyer_order_list\\.htm", KeepAlivePage("ka_al"));
  sandbox.Handle("GET", "/user/order-new/list\\.php", KeepAlivePage("ka_wd"));

  // Taobao member centre: served in GBK, as the account pages are.
  sandbox.Handle("GET", "/member/fresh/account_security\\.htm", [](const httplib::Request& req, httplib::Response& res) {
    const std::string page = HasSandboxLogin(req)
                                 ? "<html><dl><dt class=\"t\">您的基础信息</dt><dd>会员名：沙盒</dd></dl></html>"
                                 : "<html><title>登录</title><form id=\"login\"></form></html>";
    // The page is composed in UTF-8 and re-encoded to GBK to match the declared charset.
    res.set_content(platform::Utf8ToGbk(page), "text/html; charset=gbk");
  });

  // 1688 widget answer.
  sandbox.Handle("GET", "/front/getJsonComponent\\.json", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(HasSandboxLogin(req) ? R"({"content":{"success":true,"data":{"buyer":"沙盒买家"}}})"
                                  : R"({"content":{"success":false,"errorCode":"user_not_login"}})",
                    "application/json; charset=utf-8");
  });

  // Weidian feed (JSONP).
  sandbox.Handle("GET", "/ark/feed\\.getFeed/1\\.0", [](const httplib::Request& req, httplib::Response& res) {
    // Without a callback parameter the JSONP wrapper is named "callback".
    const std::string callback = req.has_param("callback") ? req.get_param_value("callback") : "callback";
    res.set_content(callback + (HasSandboxLogin(req) ? R"(({"status":{"code":0},"result":{"userNickName":"沙盒微店"}}))"
                                              : R"(({"status":{"code":2,"description":"未登录"}}))"),
                    "application/javascript; charset=utf-8");
  });

  // Pinduoduo merchant account.
  sandbox.Handle("POST", "/janus/api/userinfo", [](const httplib::Request& req, httplib::Response& res) {
    const int merchant = AccountMerchant(req);
    // Merchant 0, meaning no recognised session, receives the error object instead of account
    // data.
    res.set_content(
        merchant == 1
            ? R"({"success":true,"errorCode":1000000,"errorMsg":null,"result":{"id":900001,"username":"沙盒小店","mall_id":700001,"mobile":"138****0000"}})"
        : merchant == 2
            ? R"({"success":true,"errorCode":1000000,"errorMsg":null,"result":{"id":900002,"username":"沙盒二店","mall_id":700002,"mobile":"139****0000"}})"
            : R"({"success":false,"error_code":43001,"error_msg":"会话已过期"})",
        "application/json; charset=utf-8");
  });

  // Net-disk listing (plain HTTP on the real service).
  sandbox.Handle("GET", "/f_ht/ajcx/ml\\.aspx", [](const httplib::Request&, httplib::Response& res) {
    // Answers "ok" whatever the request carries.
    res.set_content("ok", "text/plain; charset=utf-8");
  });
}

}  // namespace qorvalin::testing
