#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/upload_settings_snapshot.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qorvalin::gui {
class StoreBrowser;
}

namespace qorvalin::pinduoduo {

class WindowSettingsRestore;

// The progress list "超级列表框7": one row per pending line the run reached, the
// eight columns in their order on screen.
class ProgressTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using Row = std::array<QString, kProgressColumnCount>;

  explicit ProgressTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Clear();
  // Appends rows in one insertion, so a burst of reports costs one layout.
  void AppendRows(std::vector<Row> rows);
  // Row is 1-based, as the run numbers them; rows not there are ignored.
  void SetCell(int row, ProgressColumn column, const QString& text);
  QString Cell(int row, ProgressColumn column) const;

 private:
  std::vector<Row> rows_;
};

struct PinduoduoWindowOptions {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  std::filesystem::path config_root;           // keyword lists
  std::filesystem::path data_folder;           // upload memory
  std::filesystem::path browser_cache_folder;  // the store-login browser's profile
  std::filesystem::path settings_folder;       // 拼多多采集.ini
  std::filesystem::path desktop_folder;        // where exported address files are offered; "" = the desktop
  // The run's body; UploadRun unless a caller supplies its own.
  std::function<void(const UploadRunOptions&)> run = {};
  // Shows a message owned by the window (the price guard); a message box unless injected.
  std::function<void(QWidget* owner, const QString& text)> message = {};
  // Asks for the data folder to import; a folder dialog unless injected ("" = cancelled).
  std::function<QString(QWidget* owner)> choose_folder = {};
  // The source login check before a run; the process-wide session unless injected.
  std::function<void(std::string_view first_line)> ensure_source_login = {};
  // Opens the keyword editor on a list; the modal editor unless injected.
  std::function<void(QWidget* owner, std::string_view list_name)> open_keyword_editor = {};
  // The wall clock for the scheduled start (tests inject one).
  Clock clock = {};
  // Whether the settings file is restored on creation and written on close.
  bool persist_settings = true;
  // Whether the store-login browser opens its start page at once.
  bool load_store_page = true;
};

// The Pinduoduo store window: store login, the upload tab with its rules, the
// pending list and the progress list, and the (empty) store management tab. A
// thin view: the run does the work on its own thread and reports back.
class PinduoduoWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PinduoduoWindow(PinduoduoWindowOptions options, QWidget* parent = nullptr);
  ~PinduoduoWindow() override;

  // "开始上传" / "停止上传".
  void StartStopUpload();
  // "导入已生成数据文件夹": a folder dialog, then the folder's data files.
  void ImportDataFolder();
  // "粘贴": the clipboard's lines are appended to the pending list.
  void PasteAddresses();
  // "清空网址": the pending list is emptied.
  void ClearAddresses();

  bool Running() const { return run_active_; }
  // The settings the run reads; kept current on every control change.
  UploadSettings CurrentSettings() const { return snapshot_->Get(); }
  ProgressTableModel* Progress() const { return progress_; }
  // The "商品管理" tab's frame, for the store management content.
  QWidget* StoreManagementTab() const { return store_management_; }
  gui::StoreBrowser* StoreBrowser() const { return browser_; }
  // Waits until the settings file's values are on the controls.
  void FinishSettingsRestore();
  std::filesystem::path SettingsFile() const;

 signals:
  // The run has ended (list done, stopping answer or stop) and the caption is back.
  void uploadFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct ReportQueue;
  class Reporter;

  void BuildControls();
  QWidget* BuildLoginTab();
  QWidget* BuildUploadTab();
  QWidget* BuildBasicPage();
  QWidget* BuildFilterPage();
  QWidget* BuildPicturePage();
  QWidget* BuildAboutPage();
  void WatchControls();
  void UpdateSnapshot();
  ListingRules ReadRules() const;
  void SetPriceControlsEnabled(bool enabled);
  void EndRun();
  void DrainReports();
  void RemovePendingLine(const QString& line);

  template <typename T>
  T* Control(const char* name) const;

  PinduoduoWindowOptions options_;
  std::shared_ptr<UploadSettingsSnapshot> snapshot_ = std::make_shared<UploadSettingsSnapshot>();
  std::shared_ptr<ReportQueue> reports_;
  QHash<QString, QWidget*> controls_;
  gui::StoreBrowser* browser_ = nullptr;
  QWidget* store_management_ = nullptr;
  QPlainTextEdit* pending_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QLabel* countdown_ = nullptr;
  QTableView* progress_view_ = nullptr;
  ProgressTableModel* progress_ = nullptr;
  bool run_active_ = false;
  int run_generation_ = 0;
  std::jthread run_thread_;
  // Runs that were told to stop; they end on their own and are joined here last.
  std::vector<std::jthread> stopping_runs_;
  std::unique_ptr<WindowSettingsRestore> restore_;
};

}  // namespace qorvalin::pinduoduo
