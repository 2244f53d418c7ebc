#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/common/run_bridge.h"
#include "gui/pinduoduo/check_model.h"
#include "pinduoduo/upload/listing_check.h"
#include "pinduoduo/upload/picture_cache.h"
#include "pinduoduo/upload/processing_settings.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace qorvalin::pinduoduo {

// What a check starts from, read on the window thread when it starts.
struct CheckRequest {
  std::vector<std::string> lines;  // the pending list's lines, as the run splits them
  CheckSetup setup;
  ProcessingByKind processing{};
  ProcessingSwitches switches{};
  QString note;  // said above the list (the rules were corrected for the upload)
};

struct CheckWindowOptions {
  std::function<CheckRequest()> request;
  // The upload tab's pictures: what the check fetches stays here for the run.
  std::shared_ptr<PictureCache> cache;
  // The pending list, line by line: an unticked row's line leaves it, a row
  // ticked again comes back after `after` ("" = first), an edited title
  // replaces the line. False when the line is no longer in the list.
  std::function<bool(const QString& line)> remove_line;
  std::function<void(const QString& line, const QString& after)> insert_line;
  std::function<bool(const QString& old_line, const QString& line)> replace_line;
  // Asks where to export ("" = cancelled); a save dialog unless injected.
  std::function<QString(QWidget* owner)> choose_csv_file = {};
  std::function<void(QWidget* owner, const QString& text)> message = {};
};

// "检查待上传商品": a window of its own (not modal, owned by the upload tab)
// listing every pending line with its main picture as the store will get it,
// the title, prices and stock as they will be sent, the picture counts and
// the verdict. The check runs off the window thread with a progress bar and
// a stop; rows can be unticked (their lines leave the pending list), their
// titles edited (the line's custom title), sorted, shown by verdict and
// exported as CSV.
class CheckWindow : public QDialog {
  Q_OBJECT
 public:
  explicit CheckWindow(CheckWindowOptions options, QWidget* parent = nullptr);
  ~CheckWindow() override;

  // A new check of the pending list as it is now (one going is stopped first).
  void StartCheck();
  // "停止检查": the check ends where it is; what it found stays.
  void StopCheck();
  bool Running() const { return check_.Running(); }
  // Shows the rows of one verdict, or every row.
  void ShowOnly(std::optional<CheckVerdict> verdict);
  // The rows as they are shown (filter and order), as CSV; false when the file
  // could not be written.
  bool ExportCsv(const QString& file);

  CheckTableModel* Model() const { return model_; }
  CheckFilterModel* Filter() const { return filter_; }
  QTableView* View() const { return view_; }

 signals:
  // A check has ended (done or stopped).
  void checkFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Wanted {
    int row;
    std::string address;
  };

  void EndCheck();
  void ShowProgress();
  void Tick(int source_row, bool ticked);
  void EditTitle(int source_row, const QString& title);
  void WantThumbnail(int source_row);
  void MakeThumbnails();
  void Export();

  CheckWindowOptions options_;
  CheckTableModel* model_ = nullptr;
  CheckFilterModel* filter_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* note_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QComboBox* show_ = nullptr;
  int total_ = 0;
  bool stopped_ = false;
  // Of the current check: its checker (titles edited are checked again with
  // it) and the picture processing its thumbnails show.
  std::shared_ptr<const ListingChecker> checker_;
  std::shared_ptr<const PictureProcessors> processors_;
  std::vector<Wanted> wanted_;  // thumbnails asked for, not yet being made
  // Last: stopped and joined before anything their reports reach goes.
  gui::RunBridge thumbnails_;
  gui::RunBridge check_;
};

}  // namespace qorvalin::pinduoduo
