#include "store_window_opener.h"

#include <QLocalSocket>
#include <QMetaObject>

#include <charconv>

#include "gui/launcher/main_window.h"
#include "gui/pinduoduo/pinduoduo_window.h"
#include "gui/pinduoduo/store_selector.h"
#include "gui/weidian/weidian_window.h"
#include "sessions/local_line_server.h"

namespace qorvalin::app {
namespace {

constexpr qsizetype kMaxLine = 32;
const QByteArray kPinduoduoRequest = "open pinduoduo";
const QByteArray kWeidianRequest = "open weidian";
const QByteArray kAnswer = "ok\n";

QByteArray RequestLine(StoreWindowKind kind, int store_id) {
  switch (kind) {
    case StoreWindowKind::Pinduoduo:
      if (store_id == sessions::kDefaultStoreId) return kPinduoduoRequest;
      return kPinduoduoRequest + ' ' + QByteArray::number(store_id);
    case StoreWindowKind::Weidian: return kWeidianRequest;
    case StoreWindowKind::None: break;
  }
  return {};
}

// "open pinduoduo" is the default store's window, "open pinduoduo <id>" another's.
std::optional<int> PinduoduoRequestStore(const QByteArray& line) {
  if (line == kPinduoduoRequest) return sessions::kDefaultStoreId;
  if (!line.startsWith(kPinduoduoRequest + ' ')) return std::nullopt;
  const QByteArray digits = line.mid(kPinduoduoRequest.size() + 1);
  int id = 0;
  auto [end, ec] = std::from_chars(digits.constData(), digits.constData() + digits.size(), id);
  if (digits.isEmpty() || ec != std::errc() || end != digits.constData() + digits.size() || id < 1) return std::nullopt;
  return id;
}

}  // namespace

StoreWindowKind StoreWindowFromArguments(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--pinduoduo")) return StoreWindowKind::Pinduoduo;
    if (arguments[i] == QLatin1String("--weidian")) return StoreWindowKind::Weidian;
  }
  return StoreWindowKind::None;
}

std::optional<QString> StoreNameFromArguments(const QStringList& arguments) {
  for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == QLatin1String("--store")) return arguments[i + 1];
  return std::nullopt;
}

QString StoreWindowChannelName() { return sessions::UserChannelName(QStringLiteral("store-windows")); }

bool SendStoreWindowRequest(StoreWindowKind kind, const QString& channel, int timeout_ms, int store_id) {
  const QByteArray line = RequestLine(kind, store_id);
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
    : QObject(parent), folders_(std::move(folders)), stores_(std::make_shared<pinduoduo::StoreDirectory>(folders_)) {
  make_pinduoduo_ = [this](int store_id) -> QWidget* {
    return new pinduoduo::PinduoduoWindow({
        .config_root = folders_.config_root,
        .data_folder = folders_.data_folder,
        .browser_cache_folder = folders_.browser_cache_folder,
        .settings_folder = folders_.settings_folder,
        .store_id = store_id,
        .stores = stores_,
        .open_store = [this](int id) { Open(StoreWindowKind::Pinduoduo, id); },
    });
  };
  // A removed store's window closes (its run stops, its settings are kept)
  // and stays hidden: the store may not come back under its id.
  connect(stores_.get(), &pinduoduo::StoreDirectory::storeRemoved, this, [this](int id) {
    if (QWidget* window = Window(StoreWindowKind::Pinduoduo, id)) window->close();
  });
  make_weidian_ = [this]() -> QWidget* { return new weidian::WeidianWindow({.folders = folders_}); };
  server_ = new sessions::LocalLineServer(
      kMaxLine,
      [this](const QByteArray& line) {
        StoreWindowKind kind = StoreWindowKind::None;
        const std::optional<int> store = PinduoduoRequestStore(line);
        if (store) kind = StoreWindowKind::Pinduoduo;
        if (line == kWeidianRequest) kind = StoreWindowKind::Weidian;
        if (kind == StoreWindowKind::None) return QByteArray();
        // The window opens after the socket's handler has returned.
        const int id = store.value_or(sessions::kDefaultStoreId);
        QMetaObject::invokeMethod(this, [this, kind, id] { Open(kind, id); }, Qt::QueuedConnection);
        return kAnswer;
      },
      this);
}

StoreWindowOpener::~StoreWindowOpener() {
  // The windows have no owner; they go with the program's store windows.
  for (auto& [id, window] : pinduoduo_) delete window.data();
  delete weidian_.data();
}

QWidget* StoreWindowOpener::Window(StoreWindowKind kind, int store_id) const {
  if (kind == StoreWindowKind::Pinduoduo) {
    auto it = pinduoduo_.find(store_id);
    return it != pinduoduo_.end() ? it->second.data() : nullptr;
  }
  if (kind == StoreWindowKind::Weidian) return weidian_;
  return nullptr;
}

void StoreWindowOpener::ConnectLauncher(launcher::MainWindow* launcher) {
  using launcher::MainWindow;
  connect(launcher, &MainWindow::pinduoduoRequested, this, [this] { Open(StoreWindowKind::Pinduoduo); });
  connect(launcher, &MainWindow::weidianRequested, this, [this] { Open(StoreWindowKind::Weidian); });
}

bool StoreWindowOpener::Listen(const QString& channel) { return server_->Listen(channel); }

void StoreWindowOpener::Open(StoreWindowKind kind, int store_id) {
  if (kind == StoreWindowKind::Pinduoduo) {
    // Only stores on the list get a window (a request may name one removed since).
    if (!sessions::FindStoreById(stores_->Stores(), store_id)) return;
    Show(pinduoduo_[store_id], make_pinduoduo_ ? WindowFactory([&] { return make_pinduoduo_(store_id); }) : nullptr);
  }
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
