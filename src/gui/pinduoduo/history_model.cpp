/*
 * Shows the filtered upload history as a lazily read table of 200-record pages. SetFilter asks
 * count_ for the record count and the first page together, then resets the model with them in one
 * posted step. Page 0 is present from then on. The view's data calls reach Record, which returns a
 * row only from a cached page and otherwise calls LoadPage and returns null. LoadPage reads one
 * page at a time through page_. When the page arrives it announces its rows with dataChanged and
 * starts the last page asked for meanwhile. shown_kind_ picks both the column set and how each
 * cell is read from a record.
 */
#include "gui/pinduoduo/history_model.h"

#include <QDateTime>
#include <QTimer>

#include <string_view>
#include <utility>

#include "gui/common/qt_text.h"

namespace qorvalin::pinduoduo {
namespace {

constexpr const char* kColumns[] = {"开始时间", "店铺", "数据文件", "标题", "价格", "结果", "状态", "商品id", "耗时"};
constexpr const char* kActionColumns[] = {"时间", "店铺", "操作", "商品id", "标题", "结果", "状态"};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
constexpr int kActionColumnCount = static_cast<int>(std::size(kActionColumns));

using gui::Q;
using history::RecordKind;

QString TimeCell(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Maps a column to its record field, with one layout for store actions and one for uploads; a
// column outside the layout gives an empty string.
QString Cell(RecordKind kind, const history::UploadRecord& r, int column) {
  if (kind == RecordKind::StoreActions) {
    switch (column) {
      case 0: return TimeCell(r.started_ms);
      case 1: return Q(r.store);
      case 2: return Q(r.action);
      case 3: return Q(r.goods_id);
      case 4: return Q(r.title);
      case 5: return Q(r.result_text);
      case 6: return Q(history::StateText(r.state));
      default: return {};
    }
  }
  switch (column) {
    case 0: return TimeCell(r.started_ms);
    case 1: return Q(r.store);
    case 2: return Q(r.data_file);
    case 3: return Q(r.title);
    case 4: return Q(r.price);
    case 5: return Q(r.result_text);
    case 6: return Q(history::StateText(r.state));
    case 7: return Q(r.goods_id);
    // Elapsed time in seconds, only when a time was recorded; 1500 ms becomes "1.5秒", and a record
    // without a time shows an empty cell.
    case 8: return r.elapsed_ms ? QString::number(static_cast<double>(*r.elapsed_ms) / 1000.0, 'g', 13) + QStringLiteral("秒")
                                : QString();
    default: return {};
  }
}

}  // namespace

HistoryModel::HistoryModel(std::shared_ptr<history::UploadHistory> history, QObject* parent)
    : QAbstractTableModel(parent), history_(std::move(history)), count_(this, {}), page_(this, {}) {}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  // Clamped to int for Qt. It reads count_rows_, which changes only inside the reset that
  // SetFilter posts.
  return parent.isValid() ? 0 : static_cast<int>(count_rows_);
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return shown_kind_ == RecordKind::StoreActions ? kActionColumnCount : kColumnCount;
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The bound comes from columnCount(), which follows shown_kind_, so section always indexes the
  // array of the kind being shown.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
    return QString::fromUtf8(shown_kind_ == RecordKind::StoreActions ? kActionColumns[section] : kColumns[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

const history::UploadRecord* HistoryModel::Record(int row) const {
  // Row 450 is in page 2 at offset 50. A row past the end of a short page gives null rather than
  // reading outside the vector.
  const int page = row / kPageSize;
  auto it = pages_.find(page);
  if (it == pages_.end()) {
    // Starts the read and shows the row blank for now; dataChanged repaints it once the page is
    // in.
    LoadPage(page);
    return nullptr;
  }
  const auto at = static_cast<std::size_t>(row % kPageSize);
  return at < it->second.size() ? &it->second[at] : nullptr;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  // Tooltips show the same text as the cell.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const history::UploadRecord* record = Record(index.row());
  return record != nullptr ? Cell(shown_kind_, *record, index.column()) : QVariant();
}

void HistoryModel::SetFilter(const history::RecordFilter& filter) {
  filter_ = filter;
  // Stops the page read of the old filter and forgets which page was loading or wanted, so the new
  // filter's pages are asked for afresh.
  page_.Stop();
  loading_page_ = -1;
  wanted_page_ = -1;
  count_.Start(
      [this, history = history_, filter](const gui::RunBridge::Context& run) {
        // Without a history the count is 0 and the list ends up empty.
        const std::int64_t n = history ? history->Count(filter) : 0;
        // The first page is read with the count: the list shows rows at once.
        auto first = history && n > 0 ? history->Page(filter, 0, kPageSize) : std::vector<history::UploadRecord>{};
        run.Post([this, n, first = std::move(first), kind = filter.kind]() mutable {
          // Columns, cached pages and row count all change inside one reset, so the view never
          // sees rows of the old filter counted under the new one.
          beginResetModel();
          // The columns change with the kind of records, inside the reset only.
          shown_kind_ = kind;
          pages_.clear();
          count_rows_ = n;
          if (!first.empty()) pages_[0] = std::move(first);
          endResetModel();
          emit counted(n);
        });
      },
      {});
}

void HistoryModel::LoadPage(int page) const {
  // A page already on its way is not asked for twice; with no history nothing is ever read.
  if (loading_page_ == page || !history_) return;
  if (page_.Running()) {
    // Only the latest request is kept; an earlier wanted page is overwritten and is read again
    // only if asked for once more.
    wanted_page_ = page;
    return;
  }
  loading_page_ = page;
  // LoadPage is const because it is called from data(); the cache it fills is owned by this model,
  // so the callbacks work on a non-const pointer.
  auto* self = const_cast<HistoryModel*>(this);
  page_.Start(
      [self, history = history_, filter = filter_, page](const gui::RunBridge::Context& run) {
        // The filter is captured by value, so a later SetFilter cannot change the query of a read
        // already running.
        auto records = history->Page(filter, static_cast<std::int64_t>(page) * kPageSize, kPageSize);
        run.Post([self, page, records = std::move(records)]() mutable {
          const int first = page * kPageSize;
          // Clamps to the counted rows so dataChanged never names a row the view does not have.
          // Page 2 with 120 records out of 450 rows gives first 400 and last min(520, 450) - 1 =
          // 449.
          const int last = std::min<int>(first + static_cast<int>(records.size()), self->rowCount()) - 1;
          self->pages_[page] = std::move(records);
          if (last >= first)
            emit self->dataChanged(self->index(first, 0), self->index(last, self->columnCount() - 1));
          emit self->pageLoaded();
        });
      },
      [self] {
        // This is the bridge's finish callback, so the next LoadPage is no longer refused as a
        // repeat of this page.
        self->loading_page_ = -1;
        const int wanted = std::exchange(self->wanted_page_, -1);
        // The wanted page is skipped if it has since been read. Otherwise it is queued on the
        // event loop, so the load starts after this callback has returned.
        if (wanted >= 0 && !self->pages_.contains(wanted))
          QTimer::singleShot(0, self, [self, wanted] { self->LoadPage(wanted); });
      });
}

}  // namespace qorvalin::pinduoduo
