#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gui/common/run_bridge.h"
#include "history/upload_history.h"

namespace qorvalin::pinduoduo {

// The upload history as a list (the uploads' records, or the store actions'
// with columns of their own): the count of the filtered records and the rows
// that are on screen. A row not yet read shows empty while its page (200
// records) is read off the window thread; a new filter drops every page read
// for the one before, so no query ever runs on the window thread.
class HistoryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 200;

  explicit HistoryModel(std::shared_ptr<history::UploadHistory> history, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Counts the records of the filter off the window thread; `counted` follows.
  void SetFilter(const history::RecordFilter& filter);
  const history::RecordFilter& Filter() const { return filter_; }
  // The record of a row once its page has been read.
  const history::UploadRecord* Record(int row) const;
  bool Counting() const { return count_.Running(); }

 signals:
  void counted(qint64 records);
  void pageLoaded();

 private:
  void LoadPage(int page) const;

  std::shared_ptr<history::UploadHistory> history_;
  history::RecordFilter filter_;
  history::RecordKind shown_kind_ = history::RecordKind::Uploads;  // the kind whose rows are shown
  std::int64_t count_rows_ = 0;
  mutable std::map<int, std::vector<history::UploadRecord>> pages_;
  mutable int loading_page_ = -1;
  // A page asked for while another was loading: loaded next, or its rows
  // would stay blank until something else repainted them.
  mutable int wanted_page_ = -1;
  gui::RunBridge count_;
  mutable gui::RunBridge page_;
};

}  // namespace qorvalin::pinduoduo
