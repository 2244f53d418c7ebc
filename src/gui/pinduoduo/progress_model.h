#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

#include "pinduoduo/upload/upload_run.h"

namespace qorvalin::pinduoduo {

// One product of the progress list as the run reported it.
struct UploadRow {
  int number = 0;     // "序号", as the run numbers its rows (1-based)
  QString line = {};       // "地址": the pending-list line
  QString title = {};      // "标题"
  QString price = {};      // "价格"
  QString category = {};   // "产品类目"
  QString status = {};     // "进度": the stage or the final result
  QString elapsed = {};    // "耗时"
  QString result = {};     // "上传后地址"

  // The field a column shows; nullptr for "序号", which is a number.
  QString* Field(ProgressColumn column) { return FieldOf(*this, column); }
  const QString* Field(ProgressColumn column) const { return FieldOf(*this, column); }

 private:
  template <typename Self>
  static auto FieldOf(Self& row, ProgressColumn column) -> decltype(&row.line) {
    switch (column) {
      case ProgressColumn::Address: return &row.line;
      case ProgressColumn::Title: return &row.title;
      case ProgressColumn::Price: return &row.price;
      case ProgressColumn::Category: return &row.category;
      case ProgressColumn::Status: return &row.status;
      case ProgressColumn::Elapsed: return &row.elapsed;
      case ProgressColumn::Result: return &row.result;
      case ProgressColumn::Number: break;
    }
    return nullptr;
  }
};

// The progress list "超级列表框7": one row per pending line the run reached, the
// eight columns in their order on screen, formatted from the rows in data().
class ProgressTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ProgressTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Clear();
  // Appends rows in one insertion, so a burst of reports costs one layout.
  void AppendRows(std::vector<UploadRow> rows);
  // Row is 1-based, as the run numbers them; rows not there are ignored.
  void SetCell(int row, ProgressColumn column, const QString& text);
  QString Cell(int row, ProgressColumn column) const;
  const UploadRow* Row(int row) const;

 private:
  std::vector<UploadRow> rows_;
};

}  // namespace qorvalin::pinduoduo
