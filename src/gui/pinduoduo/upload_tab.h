#pragma once

#include <QLockFile>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "gui/common/run_bridge.h"
#include "history/upload_history.h"
#include "gui/pinduoduo/progress_model.h"
#include "gui/pinduoduo/upload_pages.h"
#include "pinduoduo/upload/picture_cache.h"
#include "pinduoduo/upload/picture_upload.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/upload_run.h"
#include "platform/picture_processing.h"
#include "pinduoduo/upload/upload_settings_snapshot.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qorvalin::pinduoduo {
class CheckWindow;
}

namespace qorvalin::pinduoduo {

struct UploadTabOptions {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  std::filesystem::path config_root;  // keyword lists
  std::filesystem::path data_folder;  // upload memory
  // The store's cookie text when a run starts (window thread).
  std::function<std::string()> store_cookie;
  // The run's body; UploadRun unless a caller supplies its own.
  std::function<void(const UploadRunOptions&)> run = {};
  // Shows a message owned by the window (the price guard).
  std::function<void(QWidget* owner, const QString& text)> message = {};
  // Asks for the data folder to import ("" = cancelled).
  std::function<QString(QWidget* owner)> choose_folder = {};
  // The source login check, the run's first step on the run's thread.
  std::function<void(std::string_view first_line, std::stop_token stop)> ensure_source_login = {};
  // Opens the keyword editor on a list.
  OpenKeywordEditor open_keyword_editor = {};
  // The wall clock for the scheduled start (tests inject one).
  Clock clock = {};
  // The window's settings file, which also keeps the picture-processing settings.
  std::filesystem::path settings_file = {};
  // Opens the processing settings of a kind (the modal dialog unless injected);
  // nothing when cancelled.
  std::function<std::optional<platform::PictureProcessing>(QWidget* owner, PictureKind kind,
                                                           const platform::PictureProcessing& current,
                                                           std::string_view picture)>
      edit_processing = {};
  // The store's upload history: runs write their records into it, and a run
  // the program did not finish is offered to continue. Empty: none.
  std::shared_ptr<history::UploadHistory> history = {};
  std::string store = {};  // the store name the records carry
  // The store's upload lock, held while a run goes. A command-line upload of
  // the store holds it too, so the two never send the same products. Empty:
  // none.
  std::filesystem::path upload_lock = {};
  // Asks whether products the history records as uploaded go again; true
  // sends them. A question box unless injected.
  std::function<bool(QWidget* owner, int count)> ask_send_again = {};
  // Where the check's CSV goes ("" = cancelled); a save dialog unless injected.
  std::function<QString(QWidget* owner)> choose_check_csv = {};
};

// How many products of the last run ended in which way.
struct RunCounts {
  int succeeded = 0, failed = 0, skipped = 0, unconfirmed = 0;
};

// The "商品上传" tab: the rule pages, the pending list with its buttons, the
// scheduled start and the progress list. The upload run does the work on its
// own thread through the run bridge; this tab shows what it reports.
class UploadTab : public QWidget {
  Q_OBJECT
 public:
  explicit UploadTab(UploadTabOptions options, QWidget* parent = nullptr);
  ~UploadTab() override;

  // "开始上传" / "停止上传".
  void StartStopUpload();
  // Stops a run, if one goes, as the stop button does.
  void StopUpload();
  // "导入已生成数据文件夹": a folder dialog, then the folder's data files;
  // files that cannot be a pending-list line are named in a message.
  void ImportDataFolder();
  // "粘贴": the clipboard's lines are appended to the pending list, or the
  // paths of files copied in a file manager (a name with a line break is
  // refused with a message).
  void PasteAddresses();
  // "清空网址": the pending list is emptied.
  void ClearAddresses();
  // Lines go to the end of the pending list (blank ones are left out).
  void AppendPendingLines(const QStringList& lines);

  // A run of the history the program did not finish: the note says how many
  // products have no result yet and offers "继续上次上传". Called once the
  // window is built; nothing shows when every run ended.
  void OfferUnfinishedRun();
  // "继续上次上传": the unfinished run goes on with the products it left.
  void ContinueUnfinishedRun();
  // "放弃": the unfinished run counts as ended.
  void AbandonUnfinishedRun();
  // The pending list as the seller has it (LF line ends).
  QString PendingText() const;
  // How the products of the last run ended.
  RunCounts LastRunCounts() const { return counts_; }

  // A "设置" button of picture processing: the kind's settings in the dialog,
  // kept in the settings file when confirmed.
  void EditProcessing(PictureKind kind);

  // "检查待上传商品": the check of the pending list in its own window, started
  // anew unless one is going.
  void OpenCheck();
  CheckWindow* Check() const { return check_window_; }
  const platform::PictureProcessing& Processing(PictureKind kind) const {
    return processing_[static_cast<std::size_t>(kind)];
  }

  // The store was renamed: later runs record the new name.
  void SetStoreName(std::string name) { options_.store = std::move(name); }
  bool Running() const { return bridge_.Running(); }
  UploadSettings CurrentSettings() const { return snapshot_->Get(); }
  ProgressTableModel* Progress() const { return progress_; }
  const UploadControls& Controls() const { return controls_; }

 signals:
  // The run has ended (list done, stopping answer or stop) and the caption is back.
  void uploadFinished();

 private:
  class Reports;

  QWidget* BuildSidePanel();
  void WatchControls();
  void UpdateSnapshot();
  void EndRun();
  // Takes the store's upload lock for a run; false while another program holds it.
  bool TakeUploadLock();
  // Starts a run of the pending text (CR LF lines); `continue_run` and `rows`
  // take up an unfinished run.
  void StartRun(std::string pending_text, std::int64_t continue_run = 0, std::vector<int> rows = {});
  void ShowNote(const QString& text);
  void FlushRows();
  void RemovePendingLine(const QString& line);
  // The question of "开始上传" when products of the list were uploaded before.
  bool AskSendAgain(int count);

  UploadTabOptions options_;
  UploadControls controls_;
  std::shared_ptr<UploadSettingsSnapshot> snapshot_ = std::make_shared<UploadSettingsSnapshot>();
  QPlainTextEdit* pending_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QLabel* countdown_ = nullptr;
  // The history's note (an unfinished run, what the store said of earlier
  // unknown outcomes) with "继续上次上传" and "放弃".
  QWidget* resume_bar_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* continue_button_ = nullptr;
  QPushButton* abandon_button_ = nullptr;
  std::optional<history::ResumePoint> unfinished_;
  std::unique_ptr<QLockFile> upload_lock_;  // while a run goes
  QString lock_problem_;                    // why the last lock was not made; "" when another program holds it
  RunCounts counts_;
  QTableView* progress_view_ = nullptr;
  ProgressTableModel* progress_ = nullptr;
  // Rows reported in the current slice, not yet in the model: a burst of short
  // rows costs one insertion and no cell updates.
  std::vector<UploadRow> added_;
  ProcessingByKind processing_{};
  // What the check fetched, for the runs that follow.
  std::shared_ptr<PictureCache> picture_cache_ = std::make_shared<PictureCache>();
  CheckWindow* check_window_ = nullptr;
  // Last, so the run is stopped and joined before anything it reports to goes.
  gui::RunBridge bridge_;
};

}  // namespace qorvalin::pinduoduo
