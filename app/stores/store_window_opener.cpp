#include "store_window_opener.h"

#include "gui/pinduoduo/pinduoduo_window.h"
#include "gui/pinduoduo/store_selector.h"
#include "gui/weidian/weidian_window.h"
#include "sessions/local_line_server.h"

namespace qorvalin::app {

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
  server_ = sessions::ServeStoreWindowRequests(
      this, [this](const sessions::StoreWindowRequest& request) { Open(request.kind, request.store_id); });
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
