#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "appfiles/startup.h"
#include "sessions/store_window_requests.h"
#include "sessions/stores.h"

namespace qorvalin::sessions {
class LocalLineServer;
}
namespace qorvalin::pinduoduo {
class StoreDirectory;
}

// The store windows' program holds every store window of this user: the
// launcher and later starts hand it their requests (sessions/store_window_requests.h).
namespace qorvalin::app {

using sessions::StoreWindowKind;

// Opens the store windows of this program: on its command line's request and
// on the requests that reach its channel.
class StoreWindowOpener : public QObject {
  Q_OBJECT
 public:
  explicit StoreWindowOpener(appfiles::Folders folders, QObject* parent = nullptr);
  ~StoreWindowOpener() override;

  // Makes a store window; the opener owns it (no parent: not modal, no owner).
  using WindowFactory = std::function<QWidget*()>;
  // Makes the Pinduoduo window of one store.
  using StoreWindowFactory = std::function<QWidget*(int store_id)>;

  // Replace how the store windows are made (tests).
  void SetWeidianWindow(WindowFactory make) { make_weidian_ = std::move(make); }
  void SetPinduoduoWindow(StoreWindowFactory make) { make_pinduoduo_ = std::move(make); }

  // The store list the Pinduoduo windows share.
  pinduoduo::StoreDirectory& Stores() const { return *stores_; }

  // Starts listening for requests; false when another program of this user
  // holds the name.
  bool Listen(const QString& channel = sessions::StoreWindowsProgramChannelName());

  // Opens (or raises) the window; a Pinduoduo window is the one of the store.
  void Open(StoreWindowKind kind, int store_id = sessions::kDefaultStoreId);

  // The store window of that kind once it was made (a closed one is hidden).
  QWidget* Window(StoreWindowKind kind, int store_id = sessions::kDefaultStoreId) const;

 private:
  // One Weidian window and one Pinduoduo window per store. Closing hides it
  // and the next request shows it again: a store-login browser built anew on
  // the same profile within one process does not hear of the cookies the
  // engine already holds, so a rebuilt window would show a logged-in page
  // while its runs got no cookie. Each store has a profile of its own, so two
  // stores' windows are two browsers that never share a cookie.
  static void Show(QPointer<QWidget>& window, const WindowFactory& make);

  appfiles::Folders folders_;
  std::shared_ptr<pinduoduo::StoreDirectory> stores_;
  StoreWindowFactory make_pinduoduo_;
  WindowFactory make_weidian_;
  std::map<int, QPointer<QWidget>> pinduoduo_;
  QPointer<QWidget> weidian_;
  sessions::LocalLineServer* server_ = nullptr;
};

}  // namespace qorvalin::app
