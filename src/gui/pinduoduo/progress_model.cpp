/*
 * Serves the upload run's progress rows to a Qt view: rows arrive in batches through AppendRows,
 * single cells change through SetCell, and data() turns each stored UploadRow into a column's
 * text, the number column from the row's number and the others from UploadRow::Field. Callers name
 * rows 1-based, as the run numbers them, while the view sees them 0-based, so SetCell, Cell and
 * Row subtract one before indexing rows_.
 */
#include "gui/pinduoduo/progress_model.h"

#include <string_view>

namespace qorvalin::pinduoduo {
namespace {

constexpr const char* kColumnTitles[kProgressColumnCount] = {"序号", "地址",   "标题", "价格",
                                                              "产品类目", "进度", "耗时", "上传后地址"};

QString Text(const UploadRow& row, ProgressColumn column) {
  // Field gives nullptr for the number column, so its text is formatted here from the int.
  if (column == ProgressColumn::Number) return QString::number(row.number);
  const QString* field = row.Field(column);
  // A column with no field gives an empty string rather than failing.
  return field != nullptr ? *field : QString();
}

}  // namespace

ProgressTableModel::ProgressTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int ProgressTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProgressTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kProgressColumnCount;
}

QVariant ProgressTableModel::data(const QModelIndex& index, int role) const {
  // Display, tooltip and accessible text all carry the same cell text; every other role falls back
  // to the view's defaults.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole))
    return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= rows_.size() || index.column() < 0 || index.column() >= kProgressColumnCount) return {};
  return Text(rows_[row], ProgressColumn(index.column()));
}

QVariant ProgressTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kProgressColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString::fromUtf8(kColumnTitles[section]);
}

void ProgressTableModel::Clear() {
  // Nothing is signalled when the list is already empty.
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void ProgressTableModel::AppendRows(std::vector<UploadRow> rows) {
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // Qt needs the inserted range announced before the rows change: with 5 rows listed and 3
  // appended, rows 5 to 7 are announced, then pushed.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (UploadRow& row : rows) rows_.push_back(std::move(row));
  endInsertRows();
}

void ProgressTableModel::SetCell(int row, ProgressColumn column, const QString& text) {
  // Row 0, a negative row or a row past the end (say a report arriving after Clear) is dropped
  // without a change.
  if (row < 1 || row > static_cast<int>(rows_.size())) return;
  QString* field = rows_[static_cast<std::size_t>(row - 1)].Field(column);
  if (field == nullptr) return;
  *field = text;
  const QModelIndex at = index(row - 1, static_cast<int>(column));
  // Only the one changed cell is signalled, so the view repaints just that cell.
  emit dataChanged(at, at, {Qt::DisplayRole});
}

QString ProgressTableModel::Cell(int row, ProgressColumn column) const {
  const UploadRow* r = Row(row);
  return r != nullptr ? Text(*r, column) : QString();
}

const UploadRow* ProgressTableModel::Row(int row) const {
  if (row < 1 || row > static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row - 1)];
}

}  // namespace qorvalin::pinduoduo
