#include "gui/browser/store_browser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "support/sandbox.h"
#include "support/wait_for.h"
#include "web/endpoints.h"

namespace qorvalin::gui {
namespace {

using testing::Sandbox;

// Lets the window thread run until `done` holds or the time is up.
// The shared wait, with the longer limit a browser page needs.
bool SpinUntil(const std::function<bool()>& done, int ms = 20000) { return test::WaitFor(done, ms); }

bool LoadAndWait(StoreBrowser& browser, const QUrl& url) {
  bool finished = false;
  bool ok = false;
  auto connection = QObject::connect(&browser, &StoreBrowser::loadFinished, [&](bool result) {
    finished = true;
    ok = result;
  });
  browser.Load(url);
  const bool arrived = SpinUntil([&] { return finished; });
  QObject::disconnect(connection);
  return arrived && ok;
}

// The cookie names of a cookie text, in order; values stay out of test output.
std::vector<std::string> Names(const std::string& cookie_text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < cookie_text.size()) {
    std::size_t end = cookie_text.find("; ", at);
    if (end == std::string::npos) end = cookie_text.size();
    const std::string item = cookie_text.substr(at, end - at);
    names.push_back(item.substr(0, item.find('=')));
    at = end + 2;
  }
  return names;
}

// A browser cache folder that outlives the engine's deferred profile shutdown,
// which still writes its state files after the browser widget is gone.
class BrowserTest : public ::testing::Test {
 protected:
  void TearDown() override { SpinUntil([] { return false; }, 300); }
  QTemporaryDir cache;
};

TEST_F(BrowserTest, LogsInOnTheSandboxAndGivesThePagesCookiesHttpOnlyIncluded) {
  auto& sandbox = Sandbox::Shared();
  StoreBrowser browser(cache.path().toStdString(), QStringLiteral("pinduoduo"));
  browser.resize(800, 600);
  browser.show();

  EXPECT_TRUE(browser.CookieText().empty()) << "no page loaded yet";  // never print a cookie
  ASSERT_TRUE(LoadAndWait(browser, QUrl(QString::fromStdString(sandbox.Url("/goods/goods_list")))));
  EXPECT_EQ(browser.CurrentUrl().path(), QStringLiteral("/login")) << "not logged in: the goods list sends us to the login";

  // The seller presses the login button of the page.
  auto* view = browser.findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  bool finished = false;
  auto connection = QObject::connect(&browser, &StoreBrowser::loadFinished, [&](bool) { finished = true; });
  view->page()->runJavaScript(QStringLiteral("document.getElementById('submit').click();"));
  ASSERT_TRUE(SpinUntil([&] { return finished && browser.CurrentUrl().path() == QStringLiteral("/goods/goods_list"); }));
  QObject::disconnect(connection);

  // Cookies reach the store shortly after the page has loaded.
  ASSERT_TRUE(SpinUntil([&] { return Names(browser.CookieText()).size() == 3; }));
  EXPECT_EQ(Names(browser.CookieText()), (std::vector<std::string>{"PASS_ID", "sandbox_login", "mms_user"}));
  const std::string text = browser.CookieText();
  EXPECT_NE(text.find("PASS_ID=sbx-"), std::string::npos) << "the HttpOnly session cookie is part of the text";
  EXPECT_NE(text.find("sandbox_login=ok"), std::string::npos);
}

TEST_F(BrowserTest, RefusesACertificateNothingTrusts) {
  // A second server with a CA of its own: neither the system store nor the
  // configured CA file vouches for it, so the page must not load.
  Sandbox::Shared();
  Sandbox stranger(testing::SandboxOptions{.install_marketplace = false});
  stranger.Handle("GET", "/set", [](const httplib::Request&, httplib::Response& res) {
    res.headers.emplace("Set-Cookie", "leak=1; Path=/");
    res.set_content("<html><body>stranger</body></html>", "text/html");
  });
  StoreBrowser browser(cache.path().toStdString(), QStringLiteral("stranger"));
  browser.show();
  EXPECT_FALSE(LoadAndWait(browser, QUrl(QString::fromStdString(stranger.Url("/set")))));
  EXPECT_TRUE(stranger.Requests().empty()) << "no request went through the refused connection";
  SpinUntil([] { return false; }, 300);
  EXPECT_EQ(browser.CookieText().find("leak"), std::string::npos);
}

}  // namespace
}  // namespace qorvalin::gui
