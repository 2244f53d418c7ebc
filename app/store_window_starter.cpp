#include "store_window_starter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "gui/launcher/main_window.h"
#include "sessions/local_line_server.h"

namespace qorvalin::app {
namespace {

// The store windows' program answers at once unless its window thread is
// busy making a window; past this it counts as gone and a new one starts.
constexpr int kAnswerMs = 2000;

}  // namespace

QString FindStoreWindowsProgram(const QString& launcher_program) {
  const auto runnable = [](const QString& file) { return QFileInfo(file).isFile() && QFileInfo(file).isExecutable(); };
  const QDir folder = QFileInfo(launcher_program).absoluteDir();
  const QString beside = folder.filePath(QStringLiteral("qorvalin-stores"));
  if (runnable(beside)) return beside;
  // The install's layout, relative to the launcher's folder (CMake's install folders).
  const QString installed =
      QDir::cleanPath(folder.filePath(QStringLiteral(QORVALIN_STORES_FROM_BIN "/qorvalin-stores")));
  return runnable(installed) ? installed : beside;
}

StoreWindowStarter::StoreWindowStarter(StoreWindowStarterOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  server_ = sessions::ServeStoreWindowRequests(
      this, [this](const sessions::StoreWindowRequest& request) { Open(request.kind, request.store_id); });
}

StoreWindowStarter::~StoreWindowStarter() = default;

void StoreWindowStarter::ConnectLauncher(launcher::MainWindow* launcher) {
  using launcher::MainWindow;
  connect(launcher, &MainWindow::pinduoduoRequested, this, [this] { Open(StoreWindowKind::Pinduoduo); });
  connect(launcher, &MainWindow::weidianRequested, this, [this] { Open(StoreWindowKind::Weidian); });
}

bool StoreWindowStarter::Listen(const QString& channel) { return server_->Listen(channel); }

void StoreWindowStarter::Open(StoreWindowKind kind, int store_id) {
  const sessions::StoreWindowRequest request{.kind = kind, .store_id = store_id};
  if (kind == StoreWindowKind::None) return;
  sessions::SendStoreWindowRequestLater(request, options_.program_channel, kAnswerMs, this,
                                        [this, request](bool taken) {
                                          if (!taken) Start(request);
                                        });
}

void StoreWindowStarter::Start(const sessions::StoreWindowRequest& request) {
  // The program outlives the launcher: it is started detached and ends with
  // its last window. Two starts close together settle between themselves who
  // holds the windows.
  QProcess process;
  process.setProgram(options_.program);
  process.setArguments(sessions::StoreWindowArguments(request));
  process.setProcessEnvironment(options_.environment);
  qint64 pid = 0;
  if (process.startDetached(&pid)) {
    emit programStarted(pid);
  } else {
    qWarning("the store windows' program did not start: %s", qPrintable(options_.program));
    emit programFailed(options_.program);
  }
}

}  // namespace qorvalin::app
