#include <atomic>
#include <memory>
#include <string>

#include "support/sandbox.h"
#include "support/sandbox_sessions.h"

namespace qorvalin::testing {
namespace {

bool HasItem(const httplib::Request& req, const std::string& prefix) {
  const std::string padded = "; " + req.get_header_value("Cookie");
  return padded.find("; " + prefix) != std::string::npos;
}

// A small login form: the seller types anything and presses the button. The
// form posts to `action`; the page carries the marker the tests wait for.
std::string LoginForm(const std::string& title, const std::string& action) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body><h1>" + title + "</h1><form id=\"login\" method=\"post\" action=\"" + action +
         "\"><p>账号 <input name=\"account\" value=\"沙盒卖家\"></p>"
         "<p>密码 <input name=\"password\" type=\"password\" value=\"sandbox\"></p>"
         "<p><button id=\"submit\" type=\"submit\">登录</button></p></form></body></html>";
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
    if (!HasItem(req, "PASS_ID=sbx-")) {
      res.status = 302;
      res.set_header("Location", "/login");
      return;
    }
    res.set_content(Page("商品列表", "沙盒店铺已登录"), "text/html; charset=utf-8");
  });
  sandbox.Handle("GET", "/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(LoginForm("商家后台登录", "/login"), "text/html; charset=utf-8");
  });
  sandbox.Handle("POST", "/login", [sessions](const httplib::Request&, httplib::Response& res) {
    const std::string id = std::to_string(++*sessions);
    res.headers.emplace("Set-Cookie", "PASS_ID=sbx-" + id + "; Path=/; HttpOnly; Secure");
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
