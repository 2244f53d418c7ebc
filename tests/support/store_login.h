#pragma once

// Logging a store window's browser in on the sandbox's back office, as a seller
// would: the page the window opened sends an unknown browser to the login page,
// whose button sets the session cookies. Header-only: it needs the embedded
// browser, which the core test support does not link.

#include <QWebEnginePage>
#include <QWebEngineView>

#include "gui/browser/store_browser.h"
#include "support/wait_for.h"

namespace qorvalin::test {

// True once the browser's cookie text holds the session; waits up to `ms`.
// `account` is the merchant account typed into the form (the sandbox's first
// merchant when empty).
inline bool LogInOnSandbox(gui::StoreBrowser& browser, int ms = 20000, const QString& account = {}) {
  // The engine starts once the browser has been painted.
  QWebEngineView* view = nullptr;
  if (!WaitFor([&] { return (view = browser.findChild<QWebEngineView*>()) != nullptr; }, ms)) return false;
  auto logged_in = [&] { return browser.CookieText().find("PASS_ID=") != std::string::npos; };
  if (!WaitFor([&] { return !view->page()->isLoading() && !browser.CurrentUrl().isEmpty(); }, ms)) return false;
  if (logged_in()) return true;
  if (browser.CurrentUrl().path() == QStringLiteral("/login")) {
    QString script;
    if (!account.isEmpty()) script = QStringLiteral("document.getElementById('account').value = '%1';").arg(account);
    view->page()->runJavaScript(script + QStringLiteral("document.getElementById('submit').click();"));
  }
  return WaitFor(logged_in, ms);
}

}  // namespace qorvalin::test
