#include "store_window_opener.h"

#include <QLocalSocket>
#include <QMetaObject>

#include "gui/launcher/main_window.h"
#include "gui/pinduoduo/pinduoduo_window.h"
#include "gui/weidian/weidian_window.h"
#include "sessions/local_line_server.h"

namespace qorvalin::app {
namespace {

constexpr qsizetype kMaxLine = 32;
const QByteArray kPinduoduoRequest = "open pinduoduo";
const QByteArray kWeidianRequest = "open weidian";
const QByteArray kAnswer = "ok\n";

QByteArray RequestLine(StoreWindowKind kind) {
  switch (kind) {
    case StoreWindowKind::Pinduoduo: return kPinduoduoRequest;
    case StoreWindowKind::Weidian: return kWeidianRequest;
    case StoreWindowKind::None: break;
  }
  return {};
}

}  // namespace

StoreWindowKind StoreWindowFromArguments(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--pinduoduo")) return StoreWindowKind::Pinduoduo;
    if (arguments[i] == QLatin1String("--weidian")) return StoreWindowKind::Weidian;
  }
  return StoreWindowKind::None;
}

QString StoreWindowChannelName() { return sessions::UserChannelName(QStringLiteral("store-windows")); }

bool SendStoreWindowRequest(StoreWindowKind kind, const QString& channel, int timeout_ms) {
  const QByteArray line = RequestLine(kind);
  if (line.isEmpty()) return false;
  QLocalSocket socket;
  // A listener of another user on the name gets nothing: this start then goes
  // on and opens the window itself.
  if (!sessions::ConnectToOwnChannel(socket, channel, timeout_ms)) return false;
  socket.write(line + '\n');
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // Only a program that answers has taken the request; anything else and this
  // start goes on by itself, so the seller still gets a window.
  QByteArray answer;
  while (answer.size() < kAnswer.size() && socket.waitForReadyRead(timeout_ms)) answer += socket.readAll();
  return answer.startsWith(kAnswer);
}

StoreWindowOpener::StoreWindowOpener(appfiles::Folders folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)) {
  make_pinduoduo_ = [this]() -> QWidget* {
    return new pinduoduo::PinduoduoWindow({
        .config_root = folders_.config_root,
        .data_folder = folders_.data_folder,
        .browser_cache_folder = folders_.browser_cache_folder,
        .settings_folder = folders_.settings_folder,
    });
  };
  make_weidian_ = [this]() -> QWidget* { return new weidian::WeidianWindow({.folders = folders_}); };
  server_ = new sessions::LocalLineServer(
      kMaxLine,
      [this](const QByteArray& line) {
        StoreWindowKind kind = StoreWindowKind::None;
        if (line == kPinduoduoRequest) kind = StoreWindowKind::Pinduoduo;
        if (line == kWeidianRequest) kind = StoreWindowKind::Weidian;
        if (kind == StoreWindowKind::None) return QByteArray();
        // The window opens after the socket's handler has returned.
        QMetaObject::invokeMethod(this, [this, kind] { Open(kind); }, Qt::QueuedConnection);
        return kAnswer;
      },
      this);
}

StoreWindowOpener::~StoreWindowOpener() {
  // The windows have no owner; they go with the program's store windows.
  delete pinduoduo_.data();
  delete weidian_.data();
}

QWidget* StoreWindowOpener::Window(StoreWindowKind kind) const {
  if (kind == StoreWindowKind::Pinduoduo) return pinduoduo_;
  if (kind == StoreWindowKind::Weidian) return weidian_;
  return nullptr;
}

void StoreWindowOpener::ConnectLauncher(launcher::MainWindow* launcher) {
  using launcher::MainWindow;
  connect(launcher, &MainWindow::pinduoduoRequested, this, [this] { Open(StoreWindowKind::Pinduoduo); });
  connect(launcher, &MainWindow::weidianRequested, this, [this] { Open(StoreWindowKind::Weidian); });
}

bool StoreWindowOpener::Listen(const QString& channel) { return server_->Listen(channel); }

void StoreWindowOpener::Open(StoreWindowKind kind) {
  if (kind == StoreWindowKind::Pinduoduo) Show(pinduoduo_, make_pinduoduo_);
  if (kind == StoreWindowKind::Weidian) Show(weidian_, make_weidian_);
}

void StoreWindowOpener::Show(QPointer<QWidget>& window, const WindowFactory& make) {
  if (!window) {
    if (!make) return;
    window = make();
    if (!window) return;
  }
  window->showNormal();
  window->raise();
  window->activateWindow();
}

}  // namespace qorvalin::app
