#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "shell/startup.h"

namespace qorvalin::pinduoduo {
class PinduoduoWindow;
}
namespace qorvalin::sessions {
class LocalLineServer;
}

// How a seller reaches the store windows while the launcher keeps their buttons
// hidden: `qorvalin --pinduoduo` / `qorvalin --weidian` (also the desktop entry's
// actions). A second start hands the request to the running program through a
// local socket only the current user can reach, and ends.
namespace qorvalin::shell {

class MainWindow;

enum class StoreWindowKind { None, Pinduoduo, Weidian };

// The store window the command line asks for; the first of the two options counts.
StoreWindowKind StoreWindowFromArguments(const QStringList& arguments);

// The channel name: the product and the user, so two users never meet on it.
QString StoreWindowChannelName();

// Hands the request to a running program. True when one took it (the caller
// then ends); false when none listens or it did not answer in time.
bool SendStoreWindowRequest(StoreWindowKind kind, const QString& channel = StoreWindowChannelName(),
                            int timeout_ms = 2000);

// Opens the store windows of this program: on the launcher's (hidden) buttons,
// on the command line's request and on requests of later starts.
class StoreWindowOpener : public QObject {
  Q_OBJECT
 public:
  explicit StoreWindowOpener(Folders folders, QObject* parent = nullptr);
  ~StoreWindowOpener() override;

  // Opens the Weidian window (its window is built elsewhere; until it is set,
  // a Weidian request does nothing).
  void SetWeidianOpener(std::function<void()> open) { open_weidian_ = std::move(open); }
  // Replaces how the Pinduoduo window opens (tests); the default shows the one
  // window of the process, not modal and without owner.
  void SetPinduoduoOpener(std::function<void()> open) { open_pinduoduo_ = std::move(open); }

  // The launcher's store buttons open the windows.
  void ConnectLauncher(MainWindow* launcher);

  // Starts listening for later starts; false when another program holds the name.
  bool Listen(const QString& channel = StoreWindowChannelName());

  void Open(StoreWindowKind kind);

  // The Pinduoduo window while it is open.
  pinduoduo::PinduoduoWindow* Pinduoduo() const;

 private:
  void ShowPinduoduo();

  Folders folders_;
  std::function<void()> open_pinduoduo_;
  std::function<void()> open_weidian_;
  QPointer<pinduoduo::PinduoduoWindow> pinduoduo_;
  sessions::LocalLineServer* server_ = nullptr;
};

}  // namespace qorvalin::shell
