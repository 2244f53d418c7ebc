#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "pinduoduo/store/store_actions.h"
#include "pinduoduo/store/goods_query.h"

namespace qorvalin::pinduoduo {

// One row of the store list: the goods item as the store gave it (or only an
// address pasted by the seller), what a run made of it, and its tick.
struct StoreListRecord {
  StoreGoods goods;
  QString result;             // "处理结果": a twin group number or a store action's verdict
  bool show_picture = false;  // "主图地址" is shown for the duplicate finder's rows
  int twin_group = 0;         // the duplicate finder's group (0: not a twin)
};

// The store list: records in, texts out in data(). Rows are only ever
// appended or all removed, so a row's key (a serial number) finds it again
// after the list has changed under a run.
class StoreListModel : public QAbstractTableModel {
 public:
  explicit StoreListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Append(std::vector<StoreListRecord> records);
  void Clear();
  int RowOfKey(std::uint64_t key) const;
  // The "处理结果" text of the rows that are still in the list.
  void SetResult(const std::vector<std::uint64_t>& keys, const QString& text);
  // The sale state ("商品位置") of the rows that are still in the list, after
  // a store action changed it.
  void SetSaleState(const std::vector<std::uint64_t>& keys, std::optional<bool> on_sale);
  // The ticked rows as a store action takes them: ids, addresses, titles and
  // sale states from the records.
  std::vector<ActionRow> TickedRows() const;
  // "勾选重复项": ticks every twin but the one each group keeps (the earliest
  // created) and unticks the kept ones. Returns the number ticked.
  int TickTwinExtras();
  const StoreListRecord& Record(int row) const { return rows_[static_cast<std::size_t>(row)].record; }

 private:
  struct Row {
    std::uint64_t key;
    bool checked;
    StoreListRecord record;
  };
  QString Text(int row, StoreColumn column) const;

  // A deque: appending never moves the rows already listed (a vector's growth
  // moved all of them at once, one long window-thread event in a long list).
  std::deque<Row> rows_;
  std::uint64_t first_key_ = 1;
  std::uint64_t next_key_ = 1;
};

}  // namespace qorvalin::pinduoduo
