#include "shell/store_window_opener_window.h"

#include <QLocalSocket>
#include <QMetaObject>

#include "pinduoduo/upload/pinduoduo_window.h"
#include "sessions/local_line_server.h"
#include "shell/main_window.h"

namespace qorvalin::shell {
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
  socket.connectToServer(channel);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(line + '\n');
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // Only a program that answers has taken the request; anything else and this
  // start goes on by itself, so the seller still gets a window.
  QByteArray answer;
  while (answer.size() < kAnswer.size() && socket.waitForReadyRead(timeout_ms)) answer += socket.readAll();
  return answer.startsWith(kAnswer);
}

StoreWindowOpener::StoreWindowOpener(Folders folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)) {
  open_pinduoduo_ = [this] { ShowPinduoduo(); };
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
  // The window has no owner; it goes with the program's store windows.
  delete pinduoduo_.data();
}

pinduoduo::PinduoduoWindow* StoreWindowOpener::Pinduoduo() const { return pinduoduo_; }

void StoreWindowOpener::ConnectLauncher(MainWindow* launcher) {
  connect(launcher, &MainWindow::pinduoduoRequested, this, [this] { Open(StoreWindowKind::Pinduoduo); });
  connect(launcher, &MainWindow::weidianRequested, this, [this] { Open(StoreWindowKind::Weidian); });
}

bool StoreWindowOpener::Listen(const QString& channel) { return server_->Listen(channel); }

void StoreWindowOpener::Open(StoreWindowKind kind) {
  if (kind == StoreWindowKind::Pinduoduo && open_pinduoduo_) open_pinduoduo_();
  if (kind == StoreWindowKind::Weidian && open_weidian_) open_weidian_();
}

void StoreWindowOpener::ShowPinduoduo() {
  if (!pinduoduo_) {
    pinduoduo_ = new pinduoduo::PinduoduoWindow({
        .config_root = folders_.config_root,
        .data_folder = folders_.data_folder,
        .browser_cache_folder = folders_.browser_cache_folder,
        .settings_folder = folders_.settings_folder,
    });
    // Closing hides the window (its settings are written then) and it is shown
    // again on the next request: a store-login browser made anew on the same
    // profile in one process does not hear of the cookies the engine already
    // holds, so the runs would get no store cookie although the page is logged in.
  }
  pinduoduo_->showNormal();
  pinduoduo_->raise();
  pinduoduo_->activateWindow();
}

}  // namespace qorvalin::shell
