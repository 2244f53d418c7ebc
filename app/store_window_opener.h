#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "appfiles/startup.h"
#include "sessions/stores.h"

namespace qorvalin::sessions {
class LocalLineServer;
}
namespace qorvalin::launcher {
class MainWindow;
}
namespace qorvalin::pinduoduo {
class StoreDirectory;
}

// How a seller reaches the store windows while the launcher keeps their buttons
// hidden: `qorvalin --pinduoduo` / `qorvalin --weidian` (also the desktop entry's
// actions). A second start hands the request to the running program through a
// local socket only the current user can reach, and ends.
namespace qorvalin::app {

enum class StoreWindowKind { None, Pinduoduo, Weidian };

// The store window the command line asks for; the first of the two options counts.
StoreWindowKind StoreWindowFromArguments(const QStringList& arguments);

// The store named by "--store NAME"; nothing when the option is not given.
std::optional<QString> StoreNameFromArguments(const QStringList& arguments);

// The channel: a socket in this user's owner-only channel folder.
QString StoreWindowChannelName();

// Hands the request to a running program of this user. True when one took it
// (the caller then ends); false when none listens, the listener belongs to
// another user or it did not answer in time. A Pinduoduo window is asked for
// one store (by id: names never travel).
bool SendStoreWindowRequest(StoreWindowKind kind, const QString& channel = StoreWindowChannelName(),
                            int timeout_ms = 2000, int store_id = sessions::kDefaultStoreId);

// Opens the store windows of this program: on the launcher's (hidden) buttons,
// on the command line's request and on requests of later starts.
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

  // The launcher's store buttons open the windows.
  void ConnectLauncher(launcher::MainWindow* launcher);

  // Starts listening for later starts; false when another program of this
  // user holds the name.
  bool Listen(const QString& channel = StoreWindowChannelName());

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
