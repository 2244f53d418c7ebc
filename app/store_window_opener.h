#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "appfiles/startup.h"

namespace qorvalin::sessions {
class LocalLineServer;
}
namespace qorvalin::launcher {
class MainWindow;
}

// How a seller reaches the store windows while the launcher keeps their buttons
// hidden: `qorvalin --pinduoduo` / `qorvalin --weidian` (also the desktop entry's
// actions). A second start hands the request to the running program through a
// local socket only the current user can reach, and ends.
namespace qorvalin::app {

enum class StoreWindowKind { None, Pinduoduo, Weidian };

// The store window the command line asks for; the first of the two options counts.
StoreWindowKind StoreWindowFromArguments(const QStringList& arguments);

// The channel: a socket in this user's owner-only channel folder.
QString StoreWindowChannelName();

// Hands the request to a running program of this user. True when one took it
// (the caller then ends); false when none listens, the listener belongs to
// another user or it did not answer in time.
bool SendStoreWindowRequest(StoreWindowKind kind, const QString& channel = StoreWindowChannelName(),
                            int timeout_ms = 2000);

// Opens the store windows of this program: on the launcher's (hidden) buttons,
// on the command line's request and on requests of later starts.
class StoreWindowOpener : public QObject {
  Q_OBJECT
 public:
  explicit StoreWindowOpener(appfiles::Folders folders, QObject* parent = nullptr);
  ~StoreWindowOpener() override;

  // Makes a store window; the opener owns it (no parent: not modal, no owner).
  using WindowFactory = std::function<QWidget*()>;

  // Replace how the store windows are made (tests).
  void SetWeidianWindow(WindowFactory make) { make_weidian_ = std::move(make); }
  void SetPinduoduoWindow(WindowFactory make) { make_pinduoduo_ = std::move(make); }

  // The launcher's store buttons open the windows.
  void ConnectLauncher(launcher::MainWindow* launcher);

  // Starts listening for later starts; false when another program of this
  // user holds the name.
  bool Listen(const QString& channel = StoreWindowChannelName());

  void Open(StoreWindowKind kind);

  // The store window of that kind once it was made (a closed one is hidden).
  QWidget* Window(StoreWindowKind kind) const;

 private:
  // One window of each kind per program. Closing hides it and the next request
  // shows it again: a store-login browser built anew on the same profile within
  // one process does not hear of the cookies the engine already holds, so a
  // rebuilt window would show a logged-in page while its runs got no cookie.
  static void Show(QPointer<QWidget>& window, const WindowFactory& make);

  appfiles::Folders folders_;
  WindowFactory make_pinduoduo_;
  WindowFactory make_weidian_;
  QPointer<QWidget> pinduoduo_;
  QPointer<QWidget> weidian_;
  sessions::LocalLineServer* server_ = nullptr;
};

}  // namespace qorvalin::app
