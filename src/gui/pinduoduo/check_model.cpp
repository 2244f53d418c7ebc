/*
 * Backs the table of the pre-upload check, one Row per checked pending line, and a proxy that
 * sorts and filters it. Reports of the check come in through Put, which merges each into the row
 * of its 1-based number or holds new rows in added_ until Flush inserts them all at once; settled_
 * counts rows whose pictures are in. data() answers each Qt role from the Row and asks for a
 * thumbnail the first time a settled row's picture cell is drawn; SetThumbnail stores it. Ticks
 * are applied here and then reported through on_tick, while a title edit is only passed to
 * on_title, and the window writes the row back with Replace. CheckFilterModel sorts by
 * kCheckSortRole and can show the rows of one verdict only.
 */
#include "gui/pinduoduo/check_model.h"

#include <QColor>

#include "gui/common/qt_text.h"
#include "pinduoduo/upload/listing_rules.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Q;

// Indexed by the CheckColumn value, so the order here must match the enum's, from Tick = 0 to File
// = 12.
constexpr const char* kHeadings[kCheckColumnCount] = {"上传",   "序号",     "主图",     "标题",     "检查结果",
                                                      "拼团价", "单买价",   "总库存",   "SKU",      "主图数",
                                                      "详情图数", "颜色图数", "数据文件"};

// The listing's figures only where the listing was built; a price without
// one reads lowest, below every real one.
double PriceKey(const ProductCheck& check, const PriceRange& range) {
  // A range sorts by its low end, read as a number.
  return check.listed && !range.low.empty() ? ReadNumber(range.low) : -1;
}

bool IsNumber(CheckColumn column) {
  // Relies on the enum's order: GroupPrice through Colours are 5 to 11, so Verdict (4) and File
  // (12) stay left-aligned while these columns align right.
  return column == CheckColumn::Number || (column >= CheckColumn::GroupPrice && column <= CheckColumn::Colours);
}

// A row whose line the seller changed since the check read it takes from a
// late report only what its pictures said.
void Merge(ProductCheck& shown, const ProductCheck& late) {
  // Same line as the one shown, so everything in the late report applies.
  if (shown.line == late.line) {
    shown = late;
    return;
  }
  // Settledness is always taken, so the row counts as settled and the progress bar moves even when
  // the rest of the report is dropped.
  shown.settled = late.settled;
  // Of a different line's findings, only a CannotSend caused by a bad picture is kept, since the
  // picture belongs to the row and not to the line's text.
  if (late.verdict == CheckVerdict::CannotSend && late.reason.starts_with(kCheckBadPicture)) {
    shown.verdict = late.verdict;
    shown.reason = late.reason;
  }
}

}  // namespace

int CheckTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no index has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CheckTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCheckColumnCount; }

QVariant CheckTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the horizontal header has text; rows show no numbers in the header.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kCheckColumnCount) return {};
  return QString::fromUtf8(kHeadings[section]);
}

Qt::ItemFlags CheckTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (!index.isValid()) return flags;
  // The column number becomes a CheckColumn by value, which is why kHeadings and the enum must
  // agree.
  const auto column = static_cast<CheckColumn>(index.column());
  if (column == CheckColumn::Tick) flags |= Qt::ItemIsUserCheckable;
  if (column == CheckColumn::Title) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant CheckTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<CheckColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole: return Display(row, column);
    // The editor opens on base_title rather than the title shown, which setData then compares
    // against.
    case Qt::EditRole: return column == CheckColumn::Title ? Q(row.check.base_title) : Display(row, column);
    case kCheckSortRole: return SortValue(row, column);
    case Qt::CheckStateRole:
      return column == CheckColumn::Tick ? QVariant(row.ticked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DecorationRole:
      if (column != CheckColumn::Picture) return {};
      // States run None, then Asked, then Shown or Failed. Only a None row asks, so repeated
      // repaints of a row whose picture is still being made ask nothing more.
      if (row.thumbnail == Row::Thumbnail::Shown) return row.picture;
      // Made only for rows a view shows, once their pictures are in.
      if (row.thumbnail == Row::Thumbnail::None && row.check.settled && !row.check.main_picture.empty()) {
        // data() is const, but the state has to change here so the request is made once; a Failed
        // row is never asked again.
        const_cast<Row&>(row).thumbnail = Row::Thumbnail::Asked;
        if (on_thumbnail_wanted) on_thumbnail_wanted(index.row());
      }
      return {};
    case Qt::ToolTipRole:
      // The note (size sent, or why there is none) wins; without one, the picture's address is
      // shown.
      if (column == CheckColumn::Picture) return row.picture_note.isEmpty() ? Q(row.check.main_picture) : row.picture_note;
      if (column == CheckColumn::Title) return QStringLiteral("双击修改标题:写入待上传列表作为自定义标题(标题前缀和后缀加在两边)");
      if (column == CheckColumn::Verdict || column == CheckColumn::File) return Display(row, column);
      return {};
    case Qt::TextAlignmentRole:
      return IsNumber(column) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ForegroundRole:
      if (column != CheckColumn::Verdict) return {};
      // Red for CannotSend, green for Send, grey for every other verdict.
      if (row.check.verdict == CheckVerdict::CannotSend) return QColor(0xB0, 0x1C, 0x1C);
      if (row.check.verdict == CheckVerdict::Send) return QColor(0x1B, 0x6E, 0x20);
      return QColor(0x66, 0x66, 0x66);
    default: return {};
  }
}

QVariant CheckTableModel::Display(const Row& row, CheckColumn column) const {
  const ProductCheck& c = row.check;
  switch (column) {
    case CheckColumn::Tick: return {};
    case CheckColumn::Number: return c.row;
    case CheckColumn::Picture:
      // The cell's text stands in for the picture: blank once it is shown or when there is none,
      // an error when making it failed, a waiting note while the row's pictures are still being
      // fetched.
      if (row.thumbnail == Row::Thumbnail::Shown || c.main_picture.empty()) return {};
      if (row.thumbnail == Row::Thumbnail::Failed) return QStringLiteral("无法显示");
      return c.settled ? QString() : QStringLiteral("获取中");
    case CheckColumn::Title: return Q(c.title);
    case CheckColumn::GroupPrice: return c.listed ? Q(c.group_price.Text()) : QString();
    case CheckColumn::SinglePrice: return c.listed ? Q(c.single_price.Text()) : QString();
    case CheckColumn::Stock: return c.listed ? Q(c.stock) : QString();
    // Unlisted rows show an empty cell rather than 0.
    case CheckColumn::Skus: return c.listed ? QVariant(c.skus) : QVariant();
    case CheckColumn::Mains: return c.main_pictures;
    case CheckColumn::Details: return c.detail_pictures;
    case CheckColumn::Colours: return c.colour_pictures;
    case CheckColumn::Verdict: {
      // A reason that begins with the verdict's own words stands alone.
      QString text = c.reason.starts_with(VerdictText(c.verdict)) ? QString() : Q(VerdictText(c.verdict));
      if (!c.reason.empty()) text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + Q(c.reason);
      // A Send whose pictures are not in yet is marked so the seller knows it may still change.
      if (c.verdict == CheckVerdict::Send && !c.settled) text += QStringLiteral("(主图获取中)");
      return text;
    }
    case CheckColumn::File: return Q(c.line);
  }
  return {};
}

QVariant CheckTableModel::SortValue(const Row& row, CheckColumn column) const {
  const ProductCheck& c = row.check;
  switch (column) {
    case CheckColumn::Tick: return row.ticked;
    case CheckColumn::Number:
    // The picture column has no order of its own, so it sorts as the number column does.
    case CheckColumn::Picture: return c.row;
    case CheckColumn::Title: return Q(c.title);
    case CheckColumn::GroupPrice: return PriceKey(c, c.group_price);
    case CheckColumn::SinglePrice: return PriceKey(c, c.single_price);
    // -1 puts unlisted rows below every real stock.
    case CheckColumn::Stock: return c.listed ? static_cast<qlonglong>(ReadWholeNumber(c.stock)) : qlonglong(-1);
    case CheckColumn::Skus: return c.listed ? c.skus : -1;
    case CheckColumn::Mains: return c.main_pictures;
    case CheckColumn::Details: return c.detail_pictures;
    case CheckColumn::Colours: return c.colour_pictures;
    // Verdicts sort in their enum order, not by their text.
    case CheckColumn::Verdict: return static_cast<int>(c.verdict);
    case CheckColumn::File: return Q(c.line);
  }
  return {};
}

bool CheckTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount()) return false;
  const auto column = static_cast<CheckColumn>(index.column());
  if (column == CheckColumn::Tick && role == Qt::CheckStateRole) {
    // Any state other than Checked, a partial one included, counts as unticked.
    const bool ticked = value.toInt() == Qt::Checked;
    // An unchanged tick changes nothing and reports nothing.
    if (ticked == At(index.row()).ticked) return false;
    SetTicked(index.row(), ticked);
    if (on_tick) on_tick(index.row(), ticked);
    return true;
  }
  if (column == CheckColumn::Title && role == Qt::EditRole) {
    // Surrounding spaces are dropped before comparing, so an edit that only adds spaces is no
    // change.
    const QString title = value.toString().trimmed();
    if (title == Q(At(index.row()).check.base_title)) return false;
    // The row itself is left as it is; it changes only when the window calls Replace. true is
    // returned even when no on_title is set.
    if (on_title) on_title(index.row(), title);
    return true;
  }
  return false;
}

// Rows still waiting in added_ are dropped too, and the settled count starts again from zero.
void CheckTableModel::Clear() {
  beginResetModel();
  rows_.clear();
  added_.clear();
  settled_ = 0;
  endResetModel();
}

void CheckTableModel::Put(const ProductCheck& check) {
  // check.row is 1-based. rows_ and then added_ are treated as one sequence, e.g. with 3 rows
  // shown and 2 waiting, row 5 is index 4, which is added_[1]. A number past both is appended to
  // added_.
  const std::size_t index = static_cast<std::size_t>(check.row) - 1;
  Row* row = index < rows_.size()                  ? &rows_[index]
             : index < rows_.size() + added_.size() ? &added_[index - rows_.size()]
                                                    : nullptr;
  if (row == nullptr) {
    Row row_of_check;
    row_of_check.check = check;
    added_.push_back(std::move(row_of_check));
    // Counted at once even though the row is not in the view until Flush.
    if (check.settled) ++settled_;
    return;
  }
  const bool was_settled = row->check.settled;
  Merge(row->check, check);
  if (!was_settled && row->check.settled) ++settled_;
  // Rows still in added_ are not in the model yet, so only shown rows report a change.
  if (index < rows_.size()) ChangedRow(static_cast<int>(index));
}

void CheckTableModel::Flush() {
  if (added_.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // With 4 rows shown and 3 waiting, rows 4 to 6 are inserted.
  beginInsertRows({}, first, first + static_cast<int>(added_.size()) - 1);
  for (Row& row : added_) rows_.push_back(std::move(row));
  added_.clear();
  endInsertRows();
}

// No bounds check: source_row must be a row already in rows_. The tick and the picture fields
// stay; settled_ follows the new check in either direction.
void CheckTableModel::Replace(int source_row, ProductCheck check) {
  Row& row = rows_[static_cast<std::size_t>(source_row)];
  if (!row.check.settled && check.settled) ++settled_;
  if (row.check.settled && !check.settled) --settled_;
  row.check = std::move(check);
  ChangedRow(source_row);
}

void CheckTableModel::SetTicked(int source_row, bool ticked) {
  rows_[static_cast<std::size_t>(source_row)].ticked = ticked;
  ChangedRow(source_row);
}

void CheckTableModel::SetThumbnail(int source_row, const QPixmap& picture, const QString& note) {
  if (source_row < 0 || source_row >= rowCount()) return;
  Row& row = rows_[static_cast<std::size_t>(source_row)];
  row.picture = picture;
  row.picture_note = note;
  // A null picture marks the row Failed, so the cell reads as not showable and data() never asks
  // for it again.
  row.thumbnail = picture.isNull() ? Row::Thumbnail::Failed : Row::Thumbnail::Shown;
  ChangedRow(source_row);
}

void CheckTableModel::ForgetAskedThumbnails() {
  // Shown and Failed rows keep their state; only requests that were never answered are forgotten.
  for (Row& row : rows_)
    if (row.thumbnail == Row::Thumbnail::Asked) row.thumbnail = Row::Thumbnail::None;
}

void CheckTableModel::ChangedRow(int source_row) {
  // The whole row, every column, since a check touches the verdict, prices and picture alike.
  emit dataChanged(index(source_row, 0), index(source_row, kCheckColumnCount - 1));
}

// Sorting reads SortValue, so prices and counts sort as numbers and not as text.
CheckFilterModel::CheckFilterModel(QObject* parent) : QSortFilterProxyModel(parent) { setSortRole(kCheckSortRole); }

void CheckFilterModel::ShowOnly(std::optional<CheckVerdict> verdict) {
  only_ = verdict;
  // Runs filterAcceptsRow again for every row under the new verdict.
  invalidateFilter();
}

bool CheckFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const {
  if (!only_) return true;
  // The source model is taken to be a CheckTableModel; setSourceModel with another model would
  // break this cast.
  const auto* model = static_cast<const CheckTableModel*>(sourceModel());
  return model->At(source_row).check.verdict == *only_;
}

}  // namespace qorvalin::pinduoduo
