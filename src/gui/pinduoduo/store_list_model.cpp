/*
 * Holds the store's goods list as a deque of rows, each with a serial key, a tick and a
 * StoreListRecord, and serves them to a view with a checkbox in column 0. Append hands out keys
 * from next_key_ and never reuses them; Clear moves first_key_ up to next_key_, so, as rows are
 * only appended or all cleared, a key's row is key minus first_key_ and keys from before a Clear
 * find nothing. Runs report by key through SetResult and SetSaleState; TickedRows feeds the store
 * actions and TickTwinExtras ticks duplicates.
 */
#include "gui/pinduoduo/store_list_model.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "gui/common/qt_text.h"
#include "pinduoduo/store/duplicate_finder.h"

namespace qorvalin::pinduoduo {
namespace {

// Titles in column order, one per column of kStoreColumnCount.
constexpr const char* kColumnTitles[kStoreColumnCount] = {
    "序号",  "地址",   "标题",   "价格",       "销量",   "类目名称",   "创建时间", "商品位置",
    "处理结果", "商品id", "访客数", "浏览量", "商品下单数", "收藏数", "商品加购数", "主图地址"};

using gui::Q;

}  // namespace

int StoreListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StoreListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kStoreColumnCount; }

QString StoreListModel::Text(int row, StoreColumn column) const {
  const StoreListRecord& r = rows_[static_cast<std::size_t>(row)].record;
  switch (column) {
    // The shown number is the position plus one, not the key, so it starts at 1 again after a
    // Clear.
    case StoreColumn::Number: return QString::number(row + 1);
    case StoreColumn::Address: return Q(r.goods.address);
    case StoreColumn::Title: return Q(r.goods.title);
    case StoreColumn::Price: return Q(r.goods.price);
    case StoreColumn::Sold: return Q(r.goods.sold_quantity);
    case StoreColumn::CreatedAt: return Q(r.goods.created_at);
    case StoreColumn::SaleState: return Q(SaleStateText(r.goods.on_sale));
    case StoreColumn::Result: return r.result;
    case StoreColumn::GoodsId: return Q(r.goods.id);
    // The picture address shows only on rows marked to show it.
    case StoreColumn::Picture: return r.show_picture ? Q(r.goods.picture_address) : QString();
    // Columns without a case here show empty text.
    default: return {};
  }
}

QVariant StoreListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Text(index.row(), StoreColumn(index.column()));
  // Only column 0 carries a tick.
  if (role == Qt::CheckStateRole && index.column() == 0)
    return rows_[static_cast<std::size_t>(index.row())].checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool StoreListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only ticks in column 0 are editable; anything else is refused.
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
  // Only Qt::Checked ticks a row; any other state unticks it.
  rows_[static_cast<std::size_t>(index.row())].checked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags StoreListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant StoreListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kStoreColumnCount)
    return QString::fromUtf8(kColumnTitles[section]);
  return {};
}

void StoreListModel::Append(std::vector<StoreListRecord> records) {
  if (records.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
  // New rows start unticked; on an empty model the first Append of 3 records gives keys 1, 2 and
  // 3.
  for (StoreListRecord& r : records) rows_.push_back({next_key_++, false, std::move(r)});
  endInsertRows();
}

void StoreListModel::Clear() {
  beginResetModel();
  rows_.clear();
  // After keys 1 to 3, Clear sets first_key_ to 4: a late report for key 2 finds no row, and the
  // next Append puts key 4 at row 0.
  first_key_ = next_key_;
  endResetModel();
}

int StoreListModel::RowOfKey(std::uint64_t key) const {
  // Checking key < first_key_ first keeps the unsigned subtraction from wrapping.
  if (key < first_key_ || key - first_key_ >= rows_.size()) return -1;
  return static_cast<int>(key - first_key_);
}

void StoreListModel::SetResult(const std::vector<std::uint64_t>& keys, const QString& text) {
  // One signal spans the lowest to the highest row touched: keys at rows 2 and 7 repaint rows 2 to
  // 7 of the result column.
  int low = INT_MAX, high = -1;
  for (std::uint64_t key : keys) {
    const int row = RowOfKey(key);
    if (row < 0) continue;
    rows_[static_cast<std::size_t>(row)].record.result = text;
    low = std::min(low, row);
    high = std::max(high, row);
  }
  const int column = static_cast<int>(StoreColumn::Result);
  // When no key is still listed, high stays -1 and nothing is signalled.
  if (high >= 0) emit dataChanged(index(low, column), index(high, column), {Qt::DisplayRole});
}

void StoreListModel::SetSaleState(const std::vector<std::uint64_t>& keys, std::optional<bool> on_sale) {
  const int column = static_cast<int>(StoreColumn::SaleState);
  for (std::uint64_t key : keys) {
    const int row = RowOfKey(key);
    if (row < 0) continue;
    rows_[static_cast<std::size_t>(row)].record.goods.on_sale = on_sale;
    // Signalled row by row, as the keys need not be close together.
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
  }
}

std::vector<ActionRow> StoreListModel::TickedRows() const {
  std::vector<ActionRow> out;
  for (const Row& row : rows_) {
    if (!row.checked) continue;
    const StoreGoods& g = row.record.goods;
    out.push_back({.key = row.key, .id_column = g.id, .address_column = g.address, .title = g.title, .on_sale = g.on_sale});
  }
  return out;
}

int StoreListModel::TickTwinExtras() {
  std::vector<TwinMember> members;
  members.reserve(rows_.size());
  // Members are built in row order, so TwinExtras' answer lines up with rows_ index by index.
  for (const Row& row : rows_) members.push_back({row.record.twin_group, row.record.goods.created_seconds});
  const std::vector<bool> extra = TwinExtras(members);
  int ticked = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Rows outside any twin group keep their tick as it was.
    if (rows_[i].record.twin_group == 0) continue;
    rows_[i].checked = extra[i];
    ticked += extra[i] ? 1 : 0;
  }
  // One signal covers the whole tick column, as any twin's tick may have changed.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
  return ticked;
}

}  // namespace qorvalin::pinduoduo
