#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "gui/common/run_bridge.h"
#include "gui/pinduoduo/store_list_model.h"
#include "pinduoduo/store/goods_list_utils.h"
#include "pinduoduo/store/goods_query.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeView;

// The content of the Pinduoduo window's "商品管理" tab: the store list with its
// context menu, and the tabs "商品获取及上下架", "重复商品清理" and "引流设置".
// The goods query, the store actions (StoreActionsBar) and the duplicate
// finder run on threads of their own; this widget only starts and stops them
// and shows what they report. Its window thread never waits on a request.
namespace qorvalin::history {
class UploadHistory;
}

namespace qorvalin::pinduoduo {

class StoreActionsBar;

class GoodsManageWidget : public QWidget {
  Q_OBJECT

 public:
  // `manage_cookie` gives the cookie text of the store-login browser; it is
  // called on the window thread when a run starts. Exports open their save
  // dialog on `desktop_folder`.
  GoodsManageWidget(std::function<std::string()> manage_cookie, std::filesystem::path desktop_folder,
                    QWidget* parent = nullptr);
  ~GoodsManageWidget() override;

  // The pause between two pages or two store-action batches (3 s; tests and
  // demos against the sandbox shorten it). Applies to runs started afterwards.
  void SetPacing(std::chrono::milliseconds pause);
  // Where the store actions record every goods item's result, and under
  // which store name (the name follows a rename).
  void SetHistory(std::shared_ptr<history::UploadHistory> history, std::string store);
  void SetStoreName(std::string store);
  // Answers the delete confirmation instead of a message box (tests).
  void SetConfirm(std::function<bool(QWidget* owner, const QString& question)> confirm);
  // Asks where the exported addresses go (a save dialog on the desktop folder
  // unless replaced; "" = cancelled). Tests answer it without a dialog.
  using ExportFileChooser = std::function<QString(QWidget* owner, const QString& folder)>;
  void SetExportFileChooser(ExportFileChooser chooser);

  // True while rows handed to the list are still waiting to be appended.
  bool AppendPending() const;

 private:
  class QueryReports;
  class FinderReports;

  void BuildQueryTab(QWidget* tab);
  void BuildFinderTab(QWidget* tab);
  void BuildTrafficTab(QWidget* tab);
  void BuildContextMenu();
  void UpdateFilterSnapshot();
  GoodsQueryFilter FilterSnapshot() const;

  void StartStopQuery();
  void StartStopFinder();
  void TickTwinExtras();
  // Shows the busy caption and starts the body; the idle caption comes back when the run ends.
  void StartRun(gui::RunBridge& bridge, QPushButton* button, const char* idle_caption, const char* busy_caption,
                gui::RunBridge::Body body);

  // Rows are appended in slices, so that a long list never holds the window
  // thread; a paste is read into rows slice by slice too.
  void QueueRows(std::vector<StoreListRecord> rows, bool follow);
  void QueuePaste(std::string text);
  void AppendSlice();
  void ClearList();

  void PasteAddresses();
  void OpenSelected();
  void ExportAddresses();

  std::function<std::string()> manage_cookie_;
  std::filesystem::path desktop_folder_;
  std::chrono::milliseconds pacing_ = std::chrono::seconds(3);

  StoreListModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
  QMenu* menu_ = nullptr;
  QTabWidget* tabs_ = nullptr;

  QPushButton* query_button_ = nullptr;
  QLineEdit* page_count_ = nullptr;
  QComboBox* sale_state_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QLineEdit* min_price_ = nullptr;
  QLineEdit* max_price_ = nullptr;
  QLineEdit* min_sold_ = nullptr;
  QLineEdit* merchant_code_ = nullptr;
  QCheckBox* filter_created_ = nullptr;
  QDateTimeEdit* created_from_ = nullptr;
  QDateTimeEdit* created_to_ = nullptr;
  StoreActionsBar* actions_ = nullptr;

  QPushButton* finder_button_ = nullptr;
  QCheckBox* same_title_ = nullptr;
  QCheckBox* same_picture_ = nullptr;
  QLineEdit* finder_keyword_ = nullptr;
  QComboBox* finder_state_ = nullptr;
  QLabel* finder_progress_ = nullptr;

  mutable std::mutex filter_mutex_;
  GoodsQueryFilter filter_;

  // Rows on their way into the list, in order: made rows and pasted texts.
  std::deque<std::variant<StoreListRecord, PastedLines>> pending_rows_;
  bool follow_pending_ = false;
  QTimer* append_timer_ = nullptr;

  ExportFileChooser choose_export_file_;
  // Last, so the runs are stopped and joined before anything they report to goes.
  gui::RunBridge query_run_{this};
  gui::RunBridge finder_run_{this};
};

}  // namespace qorvalin::pinduoduo
