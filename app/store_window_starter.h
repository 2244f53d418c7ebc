#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include "sessions/store_window_requests.h"

namespace qorvalin::sessions {
class LocalLineServer;
}
namespace qorvalin::launcher {
class MainWindow;
}

// How a seller reaches the store windows while the launcher keeps their buttons
// hidden: `qorvalin --pinduoduo [--store NAME]` / `qorvalin --weidian` (also the
// desktop entry's actions). The store windows live in a program of their own
// (qorvalin-stores, beside this one or in the install's libexec folder): the
// launcher never loads the browser engine they need. The launcher hands each
// request to that program, and starts it when none runs. A later start of the
// launcher hands its request to the running one through a local socket only
// the current user can reach.
namespace qorvalin::app {

using sessions::StoreWindowKind;

struct StoreWindowStarterOptions {
  // The store windows' program file.
  QString program;
  // Its channel (tests: a channel of their own).
  QString program_channel = sessions::StoreWindowsProgramChannelName();
  // The environment it starts in.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// The store windows' program of the launcher's program file: beside it (a
// build or an unpacked copy), else where an install keeps it (bin/qorvalin
// starts libexec/qorvalin/qorvalin-stores); the one beside it when neither is
// there, so that the failed start names the file that is missing.
QString FindStoreWindowsProgram(const QString& launcher_program);

class StoreWindowStarter : public QObject {
  Q_OBJECT
 public:
  explicit StoreWindowStarter(StoreWindowStarterOptions options, QObject* parent = nullptr);
  ~StoreWindowStarter() override;

  // The launcher's store buttons open the windows.
  void ConnectLauncher(launcher::MainWindow* launcher);

  // Starts listening for later starts of the launcher; false when another
  // launcher of this user holds the name.
  bool Listen(const QString& channel = sessions::StoreWindowChannelName());

  // Asks the store windows' program for the window (a Pinduoduo window is the
  // one of the store), starting the program when none answers. Returns at
  // once; the answer is awaited on the event loop.
  void Open(StoreWindowKind kind, int store_id = sessions::kDefaultStoreId);

 signals:
  // The store windows' program was started for the request (its process id),
  // or could not be started.
  void programStarted(qint64 pid);
  void programFailed(const QString& program);

 private:
  void Start(const sessions::StoreWindowRequest& request);

  StoreWindowStarterOptions options_;
  sessions::LocalLineServer* server_ = nullptr;
};

}  // namespace qorvalin::app
