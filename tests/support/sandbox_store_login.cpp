#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/sandbox_sessions.h"

namespace qorvalin::testing {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool HasItem(const httplib::Request& req, const std::string& prefix) {
  const std::string padded = "; " + req.get_header_value("Cookie");
  return padded.find("; " + prefix) != std::string::npos;
}

// A small login form: the seller types anything and presses the button. The
// form posts to `action`; the page carries the marker the tests wait for.
std::string LoginForm(const std::string& title, const std::string& action) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body><h1>" + title + "</h1><form id=\"login\" method=\"post\" action=\"" + action +
         "\"><p>账号 <input id=\"account\" name=\"account\" value=\"沙盒卖家\"></p>"
         "<p>密码 <input name=\"password\" type=\"password\" value=\"sandbox\"></p>"
         "<p><button id=\"submit\" type=\"submit\">登录</button></p></form></body></html>";
}

// A field of a form body (application/x-www-form-urlencoded), decoded.
std::string FormValue(const std::string& body, const std::string& name) {
  for (const std::string& pair : Split(body, '&'))
    if (pair.rfind(name + "=", 0) == 0) return httplib::detail::decode_url(pair.substr(name.size() + 1), true);
  return {};
}

std::string Page(const std::string& title, const std::string& text) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
         title + "</h1><p>" + text + "</p></body></html>";
}

}  // namespace

// The back-office login pages the store windows' embedded browsers open. A
// login sets the session cookies (HttpOnly among them, as the real back offices
// do) for the sandbox host; the account answer and the login tests then see the
// store as logged in.
void InstallStoreLoginPages(Sandbox& sandbox) {
  auto sessions = std::make_shared<std::atomic<int>>(0);

  // Pinduoduo merchant back office: the goods list asks for a login first.
  sandbox.Handle("GET", "/goods/goods_list", [](const httplib::Request& req, httplib::Response& res) {
    if (!HasItem(req, "PASS_ID=sbx")) {  // either merchant's session
      res.status = 302;
      res.set_header("Location", "/login");
      return;
    }
    res.set_content(Page("商品列表", SandboxMerchantOf(req.get_header_value("Cookie")) == 2 ? "沙盒二店已登录"
                                                                                             : "沙盒小店已登录"),
                    "text/html; charset=utf-8");
  });
  // The back office's home page, which the keep-alive visits: a logged-in
  // visit refreshes the session ("mms_seen", one more per visit).
  auto visits = std::make_shared<std::atomic<int>>(0);
  sandbox.Handle("GET", "/home/", [visits](const httplib::Request& req, httplib::Response& res) {
    if (!HasItem(req, "PASS_ID=sbx")) {
      res.status = 302;
      res.set_header("Location", "/login");
      return;
    }
    res.headers.emplace("Set-Cookie", "mms_seen=" + std::to_string(++*visits) + "; Path=/");
    res.set_content(Page("商家后台", "沙盒店铺首页"), "text/html; charset=utf-8");
  });
  sandbox.Handle("GET", "/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(LoginForm("商家后台登录", "/login"), "text/html; charset=utf-8");
  });
  sandbox.Handle("POST", "/login", [sessions](const httplib::Request& req, httplib::Response& res) {
    const std::string id = std::to_string(++*sessions);
    // The second merchant's account opens a session of its own kind.
    const bool second = FormValue(req.body, "account") == kSecondSandboxAccount;
    res.headers.emplace("Set-Cookie", (second ? "PASS_ID=sbx2-" : "PASS_ID=sbx-") + id + "; Path=/; HttpOnly; Secure");
    res.headers.emplace("Set-Cookie", std::string(kSandboxLoginItem) + "; Path=/; HttpOnly");
    res.headers.emplace("Set-Cookie", "mms_user=seller" + id + "; Path=/");
    res.status = 302;
    res.set_header("Location", "/goods/goods_list");
  });

  // Weidian seller back office: the login page lives behind a fragment route.
  sandbox.Handle("GET", "/loginNew/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(LoginForm("微店卖家登录", "/loginNew/login"), "text/html; charset=utf-8");
  });
  sandbox.Handle("POST", "/loginNew/login", [sessions](const httplib::Request&, httplib::Response& res) {
    const std::string id = std::to_string(++*sessions);
    res.headers.emplace("Set-Cookie", "wdtoken=sbx-" + id + "; Path=/; HttpOnly; Secure");
    res.headers.emplace("Set-Cookie", std::string(kSandboxLoginItem) + "; Path=/; HttpOnly");
    res.headers.emplace("Set-Cookie", "is_login=true; Path=/");
    res.set_content(Page("微店店铺", "沙盒微店已登录"), "text/html; charset=utf-8");
  });
}

}  // namespace qorvalin::testing
