#pragma once

#include <QTimer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "gui/common/run_bridge.h"
#include "gui/pinduoduo/progress_model.h"
#include "gui/pinduoduo/store_selector.h"
#include "history/upload_history.h"
#include "pinduoduo/upload/upload_run.h"
#include "sessions/stores.h"

class QComboBox;
class QLabel;

namespace qorvalin::gui {
class StoreBrowser;
}

namespace qorvalin::pinduoduo {

class GoodsManageWidget;
class HistoryTab;
class UploadTab;
class WindowSettingsRestore;

struct PinduoduoWindowOptions {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  std::filesystem::path config_root = {};           // keyword lists; other stores' files
  std::filesystem::path data_folder = {};           // the default store's upload memory
  std::filesystem::path browser_cache_folder = {};  // the store-login browsers' profiles
  std::filesystem::path settings_folder = {};       // the store list; the default store's 拼多多采集.ini
  std::filesystem::path desktop_folder = {};        // where exported address files are offered; "" = the desktop
  // The store the window is for: its login, settings, upload memory and session file.
  int store_id = sessions::kDefaultStoreId;
  // The program's store list, shared by its store windows; the window reads its
  // own from the settings folder when none is given.
  std::shared_ptr<StoreDirectory> stores = {};
  // Opens (or raises) the window of another store; without it the selector
  // shows the stores but stays on this one.
  std::function<void(int store_id)> open_store = {};
  // Shows "管理店铺"; the modal dialog unless injected.
  std::function<void(QWidget* owner, StoreDirectory& stores)> manage_stores = {};
  // The run's body; UploadRun unless a caller supplies its own.
  std::function<void(const UploadRunOptions&)> run = {};
  // Shows a message owned by the window (the price guard); a message box unless injected.
  std::function<void(QWidget* owner, const QString& text)> message = {};
  // Asks for the data folder to import; a folder dialog unless injected ("" = cancelled).
  std::function<QString(QWidget* owner)> choose_folder = {};
  // The source login check, run as the upload run's first step on its thread;
  // the process-wide session unless injected.
  std::function<void(std::string_view first_line, std::stop_token stop)> ensure_source_login = {};
  // Opens the keyword editor on a list; the modal editor unless injected.
  std::function<void(QWidget* owner, std::string_view list_name)> open_keyword_editor = {};
  // The wall clock for the scheduled start (tests inject one).
  Clock clock = {};
  // Whether the settings file is restored on creation and written on close.
  bool persist_settings = true;
  // Whether the store-login browser opens its start page at once.
  bool load_store_page = true;
  // Says how a run went when it ends while the window is not the active one;
  // a desktop notification unless injected.
  std::function<void(const QString& title, const QString& text)> notify = {};
  // Asks whether products uploaded to the store before go again ("开始上传"
  // with such products in the list); true sends them. A question box unless injected.
  std::function<bool(QWidget* owner, int count)> ask_send_again = {};
};

// The Pinduoduo store window: the store login, the upload tab and the store
// management tab, put together. A thin view: the runs do the work on their own
// threads and report back.
class PinduoduoWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PinduoduoWindow(PinduoduoWindowOptions options, QWidget* parent = nullptr);
  ~PinduoduoWindow() override;

  // The upload tab's actions: "开始上传" / "停止上传", "导入已生成数据文件夹",
  // "粘贴", "清空网址".
  void StartStopUpload();
  void ImportDataFolder();
  void PasteAddresses();
  void ClearAddresses();

  bool Running() const;
  // The settings the run reads; kept current on every control change.
  UploadSettings CurrentSettings() const;
  ProgressTableModel* Progress() const;
  UploadTab* Upload() const { return upload_; }
  HistoryTab* History() const { return history_tab_; }
  // The "商品管理" tab's frame, for the store management content.
  QWidget* StoreManagementTab() const { return store_management_; }
  gui::StoreBrowser* StoreBrowser() const { return browser_; }
  // Waits until the settings file's values are on the controls.
  void FinishSettingsRestore();
  std::filesystem::path SettingsFile() const;
  int StoreId() const { return options_.store_id; }
  const sessions::StoreFiles& Files() const { return files_; }
  // Writes the store's session to its file when the back office's cookies
  // changed since the last write (a login, a refreshed session); the window
  // does so shortly after every change of the browser's cookies.
  void KeepStoreSession();
  // Writes the window's settings and the pending list now (when the settings
  // are persisted and the restore has landed). Changes are written this way
  // at most once a second, and when the program is asked to quit.
  void SaveSettingsNow();
  // The store's session for its runs and queries: the back office's cookies
  // in the store-login browser (whatever page it shows), or the store's
  // session file while the browser has none (not started, still loading).
  std::string StoreSession() const;
  // Checks off the window thread whether the session is logged in; the
  // store row shows the answer.
  void CheckStoreLogin();
  QString LoginStateText() const;

 signals:
  // The run has ended (list done, stopping answer or stop) and the caption is back.
  void uploadFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildLoginTab();
  void SaveSettingsSoon();
  void RunEnded();
  QWidget* BuildStoreRow();
  void ShowStores();

  PinduoduoWindowOptions options_;
  sessions::StoreFiles files_;
  QComboBox* store_combo_ = nullptr;
  QLabel* login_state_ = nullptr;
  std::string session_written_;
  gui::StoreBrowser* browser_ = nullptr;
  UploadTab* upload_ = nullptr;
  HistoryTab* history_tab_ = nullptr;
  QWidget* store_management_ = nullptr;
  GoodsManageWidget* goods_manage_ = nullptr;
  std::shared_ptr<history::UploadHistory> history_;
  std::unique_ptr<WindowSettingsRestore> restore_;
  QTimer* save_timer_ = nullptr;
  // Last, so a login check is stopped before anything it reports to goes.
  gui::RunBridge login_check_;
};

}  // namespace qorvalin::pinduoduo
