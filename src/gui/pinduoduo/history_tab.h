#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "gui/common/run_bridge.h"
#include "history/upload_history.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace qorvalin::pinduoduo {

class HistoryModel;

// The "上传记录" tab: what every run did, from the upload history, and under
// "店铺操作" what the store actions did. Filters by date, outcome and text; the
// list reads its rows as they are shown; the
// filtered records go to a CSV file; a chart of products per day; and
// "重试失败商品" puts the failed products of a run back into the pending list.
class HistoryTab : public QWidget {
  Q_OBJECT
 public:
  // Asks where the CSV file goes ("" = cancelled); a save dialog unless a test answers.
  using FileChooser = std::function<QString(QWidget* owner)>;

  explicit HistoryTab(std::shared_ptr<history::UploadHistory> history, QWidget* parent = nullptr);
  ~HistoryTab() override;

  void SetFileChooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
  // Reads the runs and the records again (after a run, or when the tab is shown).
  void Refresh();
  HistoryModel* Model() const { return model_; }

 signals:
  // "重试失败商品": these data files go back into the pending list.
  void retryRequested(const QStringList& lines);
  // A CSV export has ended; `ok` false when the file could not be written.
  void exported(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  history::RecordFilter ReadFilter() const;
  void ApplyFilter();
  void ShowDays(const std::vector<history::DayCount>& days, history::RecordKind kind);
  void ExportCsv();
  void RetryFailed();

  std::shared_ptr<history::UploadHistory> history_;
  HistoryModel* model_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QComboBox* outcome_ = nullptr;
  QLineEdit* text_ = nullptr;
  QComboBox* runs_ = nullptr;
  QLabel* status_ = nullptr;
  QTableView* view_ = nullptr;
  QChartView* chart_ = nullptr;
  QTimer* debounce_ = nullptr;
  FileChooser choose_file_;
  gui::RunBridge side_queries_;  // the runs
  gui::RunBridge days_;          // products per day
  gui::RunBridge export_;
};

}  // namespace qorvalin::pinduoduo
