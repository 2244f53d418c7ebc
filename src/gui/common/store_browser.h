#pragma once

#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <string>

// The embedded browser in which a seller logs in to a store's back office. One
// component for every store window: a persistent profile under the browser-cache
// folder keeps the login across restarts, and the page's cookies (HttpOnly ones
// included) are handed to the runs as a cookie text.
namespace qorvalin::gui {

class StoreBrowser : public QWidget {
  Q_OBJECT

 public:
  // `profile_name` names the persistent profile, stored under
  // browser_cache_folder/profile_name (one per store window).
  StoreBrowser(const std::filesystem::path& browser_cache_folder, const QString& profile_name,
               QWidget* parent = nullptr);
  ~StoreBrowser() override;

  void Load(const QUrl& address);
  QUrl CurrentUrl() const;

  // The cookie text of the page loaded ("name=value; ..."): the cookies of its
  // host and of that host's parent domains, in the order the store got them.
  // Empty when no page is loaded. Call on the window thread; never log it.
  std::string CookieText() const;
  // The same for a page of the browser's store that need not be loaded (the
  // back office's start page while the seller looks at another).
  std::string CookieTextFor(const QUrl& page) const;

  // True once the engine is there (false in a build without the embedded browser).
  static bool Available();

 signals:
  void loadFinished(bool ok);
  // A cookie of the profile was set, replaced or removed.
  void cookiesChanged();

 private:
  class Impl;
  Impl* impl_;  // owned; a QObject child
};

}  // namespace qorvalin::gui
