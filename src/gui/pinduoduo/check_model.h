#pragma once

#include <QAbstractTableModel>
#include <QPixmap>
#include <QSortFilterProxyModel>

#include <functional>
#include <optional>
#include <vector>

#include "pinduoduo/upload/listing_check.h"

// The rows of the check before an upload ("检查待上传商品"): one per pending
// line, with its tick, its main picture as the store will receive it (made
// when the row is first shown) and what the check found.
namespace qorvalin::pinduoduo {

enum class CheckColumn : int {
  Tick = 0,         // "上传": unticked rows leave the pending list
  Number = 1,       // "序号"
  Picture = 2,      // "主图"
  Title = 3,        // "标题" (editable: the line's custom title)
  Verdict = 4,      // "检查结果"
  GroupPrice = 5,   // "拼团价"
  SinglePrice = 6,  // "单买价"
  Stock = 7,        // "总库存"
  Skus = 8,         // "SKU"
  Mains = 9,        // "主图数"
  Details = 10,     // "详情图数"
  Colours = 11,     // "颜色图数"
  File = 12,        // "数据文件"
};
inline constexpr int kCheckColumnCount = 13;

// The value views sort by (numbers as numbers, verdicts in their order).
inline constexpr int kCheckSortRole = Qt::UserRole + 1;

class CheckTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    ProductCheck check;
    bool ticked = true;
    enum class Thumbnail { None, Asked, Shown, Failed } thumbnail = Thumbnail::None;
    QPixmap picture;
    QString picture_note;  // the size the store receives, or why there is no picture
  };

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Ticks and titles: said to the window (`on_tick`, `on_title`), which
  // changes the pending list and the row.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Clear();
  // A row checked, or checked again (its pictures came): new rows wait for
  // Flush, so a burst of them costs one insertion.
  void Put(const ProductCheck& check);
  void Flush();
  // A row whose line the seller changed: the new check, the tick and picture kept.
  void Replace(int source_row, ProductCheck check);
  void SetTicked(int source_row, bool ticked);
  void SetThumbnail(int source_row, const QPixmap& picture, const QString& note);
  // Pictures asked for and never made (their maker was stopped) are asked again when shown.
  void ForgetAskedThumbnails();

  const Row& At(int source_row) const { return rows_[static_cast<std::size_t>(source_row)]; }
  const std::vector<Row>& Rows() const { return rows_; }
  int Settled() const { return settled_; }

  // Asked (once) for a row's picture when a view first shows it.
  std::function<void(int source_row)> on_thumbnail_wanted;
  std::function<void(int source_row, bool ticked)> on_tick;
  std::function<void(int source_row, const QString& title)> on_title;

 private:
  QVariant Display(const Row& row, CheckColumn column) const;
  QVariant SortValue(const Row& row, CheckColumn column) const;
  void ChangedRow(int source_row);

  std::vector<Row> rows_;
  std::vector<Row> added_;  // checked, not yet in the list
  int settled_ = 0;
};

// Sorting by the sort role and showing one verdict (or all).
class CheckFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit CheckFilterModel(QObject* parent = nullptr);
  // A verdict to show alone; nothing shows every row.
  void ShowOnly(std::optional<CheckVerdict> verdict);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  std::optional<CheckVerdict> only_;
};

}  // namespace qorvalin::pinduoduo
