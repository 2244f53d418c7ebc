#pragma once

#include <QString>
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
  // Loads the page once the browser has been painted for the first time: the
  // window shows its controls at once and the engine starts right after.
  void LoadWhenShown(const QUrl& address);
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
  // True once this browser's engine has been started.
  bool Started() const { return impl_ != nullptr; }

 signals:
  void loadFinished(bool ok);
  // A cookie of the profile was set, replaced or removed.
  void cookiesChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Impl;
  // Starts the engine on first use: the first one in a process costs most of a
  // second, which a window must not pay before it shows.
  Impl& Engine() const;

  std::filesystem::path cache_folder_;
  QString profile_name_;
  QUrl pending_;                   // LoadWhenShown's page until the engine runs
  bool start_scheduled_ = false;
  mutable Impl* impl_ = nullptr;  // owned; a QObject child
};

}  // namespace qorvalin::gui
