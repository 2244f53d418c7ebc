#include "gui/pinduoduo/goods_manage_widget.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeZone>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <climits>

#include "pinduoduo/store/batch_on_sale.h"
#include "pinduoduo/store/duplicate_finder.h"
#include "pinduoduo/store/goods_list_utils.h"
#include "platform/file_io.h"
#include "platform/shell_open.h"

namespace qorvalin::pinduoduo {
namespace {

constexpr const char* kColumnTitles[kStoreColumnCount] = {
    "序号",  "地址",   "标题",   "价格",       "销量",   "类目名称",   "创建时间", "商品位置",
    "处理结果", "商品id", "访客数", "浏览量", "商品下单数", "收藏数", "商品加购数", "主图地址"};

// Captions of the run buttons, idle and running.
constexpr const char* kQueryIdle = "获取商品列表";
constexpr const char* kQueryBusy = "停止获取商品";
constexpr const char* kOnSaleIdle = "一键上架";
constexpr const char* kOnSaleBusy = "停止上架";
constexpr const char* kFinderIdle = "开始排查";
constexpr const char* kFinderBusy = "停止排查";

constexpr const char* kNotYetAvailable = "该功能暂未开放";
constexpr const char* kFinderNote = "获取进度.";

// One slice of appending may take this long before the window thread gets
// back to its other events.
constexpr qint64 kAppendSliceMs = 8;
constexpr std::size_t kAppendChunk = 200;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The date boxes hold China wall-clock times, as the store's creation times are.
std::int64_t ChinaSeconds(const QDateTime& wall) {
  return QDateTime(wall.date(), wall.time(), QTimeZone(8 * 3600)).toSecsSinceEpoch();
}

std::vector<QString> GoodsCells(const StoreGoods& g) {
  std::vector<QString> cells(kStoreColumnCount);
  cells[static_cast<int>(StoreColumn::Address)] = Q(g.address);
  cells[static_cast<int>(StoreColumn::Title)] = Q(g.title);
  cells[static_cast<int>(StoreColumn::Price)] = Q(g.price);
  cells[static_cast<int>(StoreColumn::Sold)] = Q(g.sold_quantity);
  cells[static_cast<int>(StoreColumn::CreatedAt)] = Q(g.created_at);
  cells[static_cast<int>(StoreColumn::GoodsId)] = Q(g.id);
  return cells;
}

}  // namespace

// The store list's rows: 16 texts and a tick each. Rows are only ever
// appended or all removed, so a row's key (a serial number) finds it again
// after the list has changed under a run.
class StoreListModel : public QAbstractTableModel {
 public:
  explicit StoreListModel(QObject* parent) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kStoreColumnCount; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
      const auto column = static_cast<std::size_t>(index.column());
      return column < row.cells.size() ? row.cells[column] : QString();
    }
    if (role == Qt::CheckStateRole && index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
    return {};
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
    rows_[static_cast<std::size_t>(index.row())].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kStoreColumnCount)
      return QString::fromUtf8(kColumnTitles[section]);
    return {};
  }

  // Appends rows; "序号" becomes each row's 1-based position in the list.
  void Append(std::vector<std::vector<QString>> rows) {
    if (rows.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (auto& cells : rows) {
      cells.resize(kStoreColumnCount);
      cells[0] = QString::number(rows_.size() + 1);
      rows_.push_back({next_key_++, false, std::move(cells)});
    }
    endInsertRows();
  }

  void Clear() {
    beginResetModel();
    rows_.clear();
    first_key_ = next_key_;
    endResetModel();
  }

  int RowOfKey(std::uint64_t key) const {
    if (key < first_key_ || key - first_key_ >= rows_.size()) return -1;
    return static_cast<int>(key - first_key_);
  }

  // The "处理结果" text of the rows that are still in the list.
  void SetResult(const std::vector<std::uint64_t>& keys, const QString& text) {
    int low = INT_MAX, high = -1;
    for (std::uint64_t key : keys) {
      int row = RowOfKey(key);
      if (row < 0) continue;
      rows_[static_cast<std::size_t>(row)].cells[static_cast<int>(StoreColumn::Result)] = text;
      low = std::min(low, row);
      high = std::max(high, row);
    }
    const int column = static_cast<int>(StoreColumn::Result);
    if (high >= 0) emit dataChanged(index(low, column), index(high, column), {Qt::DisplayRole});
  }

  std::vector<OnSaleRow> TickedRows() const {
    std::vector<OnSaleRow> out;
    for (const Row& row : rows_) {
      if (!row.checked) continue;
      out.push_back({.key = row.key,
                     .id_column = row.cells[static_cast<int>(StoreColumn::GoodsId)].toStdString(),
                     .address_column = row.cells[static_cast<int>(StoreColumn::Address)].toStdString()});
    }
    return out;
  }

  QString Cell(int row, StoreColumn column) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[static_cast<std::size_t>(row)].cells[static_cast<int>(column)];
  }

 private:
  struct Row {
    std::uint64_t key;
    bool checked;
    std::vector<QString> cells;
  };
  std::vector<Row> rows_;
  std::uint64_t first_key_ = 1;
  std::uint64_t next_key_ = 1;
};

// A run of one kind: its thread, its button and which start it belongs to.
struct GoodsManageWidget::Run {
  QPushButton* button = nullptr;
  const char* idle_caption = "";
  const char* busy_caption = "";
  std::jthread thread;
  std::shared_ptr<std::atomic<bool>> ended;
  int generation = 0;  // reports of another generation are stale and ignored
  bool active = false;
};

// The runs report on their own threads; each report goes to the window thread
// as a queued call and is dropped there when the run has been stopped since.
template <typename Observer>
class GoodsManageWidget::Forwarder : public Observer {
 public:
  using RunMember = std::unique_ptr<Run> GoodsManageWidget::*;
  Forwarder(GoodsManageWidget* w, RunMember run, int generation) : w_(w), run_(run), generation_(generation) {}

  void Finished() override {
    QMetaObject::invokeMethod(
        w_, [w = w_, run = run_, generation = generation_] { w->RunFinished(*(w->*run), generation); },
        Qt::QueuedConnection);
  }

  // The run's body has returned on its thread: the window joins it now rather
  // than when some later run ends.
  void Returned() {
    QMetaObject::invokeMethod(w_, [w = w_] { w->ReapStoppedThreads(); }, Qt::QueuedConnection);
  }

 protected:
  template <typename F>
  void Post(F f) {
    QMetaObject::invokeMethod(
        w_,
        [w = w_, run = run_, generation = generation_, f = std::move(f)]() mutable {
          if ((w->*run)->active && (w->*run)->generation == generation) f(w);
        },
        Qt::QueuedConnection);
  }

 private:
  GoodsManageWidget* w_;
  RunMember run_;
  int generation_;
};

class GoodsManageWidget::QueryForwarder : public Forwarder<GoodsQueryObserver> {
 public:
  QueryForwarder(GoodsManageWidget* w, int generation)
      : Forwarder(w, &GoodsManageWidget::query_run_, generation) {}
  void ClearRows() override {
    Post([](GoodsManageWidget* w) { w->ClearList(); });
  }
  void AddRows(std::vector<GoodsRow> rows) override {
    std::vector<Cells> cells;
    cells.reserve(rows.size());
    for (const GoodsRow& r : rows) cells.push_back(GoodsCells(r.goods));
    Post([cells = std::move(cells)](GoodsManageWidget* w) mutable { w->QueueRows(std::move(cells), true); });
  }
};

class GoodsManageWidget::OnSaleForwarder : public Forwarder<OnSaleObserver> {
 public:
  OnSaleForwarder(GoodsManageWidget* w, int generation)
      : Forwarder(w, &GoodsManageWidget::on_sale_run_, generation) {}
  void SetResult(const std::vector<std::uint64_t>& keys, std::string_view text) override {
    Post([keys, text = Q(text)](GoodsManageWidget* w) { w->model_->SetResult(keys, text); });
  }
  void ShowRow(std::uint64_t key) override {
    Post([key](GoodsManageWidget* w) {
      int row = w->model_->RowOfKey(key);
      if (row >= 0) w->list_->scrollTo(w->model_->index(row, 0));
    });
  }
};

class GoodsManageWidget::FinderForwarder : public Forwarder<DuplicateFinderObserver> {
 public:
  FinderForwarder(GoodsManageWidget* w, int generation)
      : Forwarder(w, &GoodsManageWidget::finder_run_, generation) {}
  void Progress(std::string_view text) override {
    Post([text = Q(text)](GoodsManageWidget* w) { w->finder_progress_->setText(text); });
  }
  void ShowTwins(std::vector<TwinRow> rows) override {
    std::vector<Cells> cells;
    cells.reserve(rows.size());
    for (const TwinRow& r : rows) {
      Cells c = GoodsCells(r.goods);
      c[static_cast<int>(StoreColumn::Result)] = QString::number(r.group);
      c[static_cast<int>(StoreColumn::Picture)] = Q(r.goods.picture_address);
      cells.push_back(std::move(c));
    }
    Post([cells = std::move(cells)](GoodsManageWidget* w) mutable {
      w->ClearList();
      w->QueueRows(std::move(cells), false);
    });
  }
};

namespace {

// Every control gets its name in the system's documents as objectName and
// something a screen reader can speak.
template <typename W>
W* Named(W* widget, const char* object_name, const QString& accessible) {
  widget->setObjectName(QString::fromUtf8(object_name));
  widget->setAccessibleName(accessible);
  return widget;
}

QPushButton* Button(const char* object_name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption));
  return Named(b, object_name, b->text());
}

QPushButton* UnavailableButton(const char* object_name, const char* caption) {
  QPushButton* b = Button(object_name, caption);
  b->setEnabled(false);
  b->setToolTip(QString::fromUtf8(kNotYetAvailable));
  b->setAccessibleDescription(b->toolTip());
  return b;
}

QLineEdit* Edit(const char* object_name, const char* text, const char* label) {
  auto* e = new QLineEdit(QString::fromUtf8(text));
  return Named(e, object_name, QString::fromUtf8(label));
}

QLabel* Label(const char* text, QWidget* buddy = nullptr) {
  auto* l = new QLabel(QString::fromUtf8(text));
  l->setAccessibleName(l->text());
  if (buddy) l->setBuddy(buddy);
  return l;
}

}  // namespace

GoodsManageWidget::GoodsManageWidget(std::function<std::string()> manage_cookie, std::filesystem::path desktop_folder,
                                     QWidget* parent)
    : QWidget(parent), manage_cookie_(std::move(manage_cookie)), desktop_folder_(std::move(desktop_folder)) {
  tabs_ = Named(new QTabWidget, "选择夹_商品管理", QString::fromUtf8("商品管理"));
  auto* query_tab = new QWidget;
  auto* finder_tab = new QWidget;
  auto* traffic_tab = new QWidget;
  BuildQueryTab(query_tab);
  BuildFinderTab(finder_tab);
  BuildTrafficTab(traffic_tab);
  tabs_->addTab(query_tab, QString::fromUtf8("商品获取及上下架"));
  tabs_->addTab(finder_tab, QString::fromUtf8("重复商品清理"));
  tabs_->addTab(traffic_tab, QString::fromUtf8("引流设置"));

  model_ = new StoreListModel(this);
  list_ = Named(new QTreeView, "超级列表框_店铺管理_批量操作", QString::fromUtf8("店铺商品列表"));
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);  // a long list then lays out in constant time
  list_->setAllColumnsShowFocus(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->header()->setStretchLastSection(false);
  list_->header()->resizeSection(0, 70);
  list_->header()->resizeSection(1, 220);
  list_->header()->resizeSection(2, 240);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });
  BuildContextMenu();

  append_timer_ = new QTimer(this);
  append_timer_->setSingleShot(true);
  append_timer_->setInterval(0);
  connect(append_timer_, &QTimer::timeout, this, &GoodsManageWidget::AppendSlice);

  query_run_ = std::make_unique<Run>(Run{.button = query_button_, .idle_caption = kQueryIdle, .busy_caption = kQueryBusy});
  on_sale_run_ =
      std::make_unique<Run>(Run{.button = on_sale_button_, .idle_caption = kOnSaleIdle, .busy_caption = kOnSaleBusy});
  finder_run_ =
      std::make_unique<Run>(Run{.button = finder_button_, .idle_caption = kFinderIdle, .busy_caption = kFinderBusy});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(list_, 1);
  UpdateFilterSnapshot();
}

GoodsManageWidget::~GoodsManageWidget() {
  // Stopping ends every request at once; the joins below are short.
  for (Run* run : {query_run_.get(), on_sale_run_.get(), finder_run_.get()}) run->thread.request_stop();
  for (auto& [thread, ended] : stopping_) thread.request_stop();
}

void GoodsManageWidget::BuildQueryTab(QWidget* tab) {
  auto* group = new QGroupBox(QString::fromUtf8("获取默认排序是按照商品的创建时间从近到远来排序的"));
  group->setObjectName(QString::fromUtf8("分组框_商品获取"));
  group->setAccessibleName(group->title());

  query_button_ = Button("按钮_本店商品获取_开始获取_拼多多", kQueryIdle);
  page_count_ = Edit("编辑框_店铺商品获取页数", "10", "获取页数");
  sale_state_ = Named(new QComboBox, "组合框_本店商品获取_商品位置", QString::fromUtf8("商品位置"));
  sale_state_->addItems({QString::fromUtf8("全部"), QString::fromUtf8("出售中"), QString::fromUtf8("仓库中")});
  keyword_ = Edit("编辑框_搜索关键词", "", "标题关键词");
  min_price_ = Edit("编辑框_搜索最低价", "0", "最低价");
  max_price_ = Edit("编辑框_搜索最高价", "99999", "最高价");
  min_sold_ = Edit("编辑框_搜索销量", "0", "最低销量");
  merchant_code_ = Edit("编辑框_搜索商家编码", "", "商家编码");
  filter_created_ = new QCheckBox(QString::fromUtf8("创建时间"));
  Named(filter_created_, "选择框_店铺管理获取商品_过滤创建时间", filter_created_->text());
  const QDate today = QDate::currentDate();
  created_from_ = Named(new QDateTimeEdit(QDateTime(today.addDays(-30), QTime(0, 0, 0))), "日期框_商品获取_最低创建时间",
                        QString::fromUtf8("最低创建时间"));
  created_to_ = Named(new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59))), "日期框_商品获取_最高创建时间",
                      QString::fromUtf8("最高创建时间"));
  for (QDateTimeEdit* box : {created_from_, created_to_}) {
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    box->setCalendarPopup(true);
  }

  auto* grid = new QGridLayout(group);
  grid->addWidget(Label("获取页数", page_count_), 0, 0);
  grid->addWidget(page_count_, 0, 1);
  grid->addWidget(Label("商品位置", sale_state_), 0, 2);
  grid->addWidget(sale_state_, 0, 3);
  grid->addWidget(Label("标题关键词", keyword_), 0, 4);
  grid->addWidget(keyword_, 0, 5);
  grid->addWidget(query_button_, 0, 6);
  grid->addWidget(Label("价格区间", min_price_), 1, 0);
  auto* prices = new QHBoxLayout;
  prices->addWidget(min_price_);
  prices->addWidget(new QLabel(QStringLiteral("-")));
  prices->addWidget(max_price_);
  grid->addLayout(prices, 1, 1);
  grid->addWidget(Label("最低销量", min_sold_), 1, 2);
  grid->addWidget(min_sold_, 1, 3);
  grid->addWidget(Label("商家编码", merchant_code_), 1, 4);
  grid->addWidget(merchant_code_, 1, 5);
  grid->addWidget(filter_created_, 2, 0);
  auto* dates = new QHBoxLayout;
  dates->addWidget(created_from_);
  dates->addWidget(new QLabel(QStringLiteral("-")));
  dates->addWidget(created_to_);
  dates->addStretch(1);
  grid->addLayout(dates, 2, 1, 1, 5);

  on_sale_button_ = Button("按钮_批量上架_拼多多", kOnSaleIdle);
  auto* actions = new QHBoxLayout;
  actions->addWidget(on_sale_button_);
  actions->addWidget(UnavailableButton("按钮_批量下架", "一键下架"));
  actions->addWidget(UnavailableButton("按钮_批量删除", "一键删除"));
  actions->addStretch(1);

  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(group);
  layout->addLayout(actions);

  connect(query_button_, &QPushButton::clicked, this, &GoodsManageWidget::StartStopQuery);
  connect(on_sale_button_, &QPushButton::clicked, this, &GoodsManageWidget::StartStopOnSale);
  for (QLineEdit* e : {page_count_, keyword_, min_price_, max_price_, min_sold_, merchant_code_})
    connect(e, &QLineEdit::textChanged, this, &GoodsManageWidget::UpdateFilterSnapshot);
  connect(sale_state_, &QComboBox::currentIndexChanged, this, &GoodsManageWidget::UpdateFilterSnapshot);
  connect(filter_created_, &QCheckBox::toggled, this, &GoodsManageWidget::UpdateFilterSnapshot);
  for (QDateTimeEdit* box : {created_from_, created_to_})
    connect(box, &QDateTimeEdit::dateTimeChanged, this, &GoodsManageWidget::UpdateFilterSnapshot);
}

void GoodsManageWidget::BuildFinderTab(QWidget* tab) {
  finder_button_ = Button("按钮_开始排查", kFinderIdle);
  same_title_ = new QCheckBox(QString::fromUtf8("标题相同"));
  Named(same_title_, "选择框_标题相同", same_title_->text());
  same_title_->setChecked(true);  // the cheap rule, so that a first press finds something
  same_picture_ = new QCheckBox(QString::fromUtf8("主图相同"));
  Named(same_picture_, "选择框_主图相同", same_picture_->text());
  finder_keyword_ = Edit("编辑框_排查关键词", "", "标题关键词");
  finder_state_ = Named(new QComboBox, "组合框_排查商品位置", QString::fromUtf8("商品位置"));
  finder_state_->addItems({QString::fromUtf8("出售中"), QString::fromUtf8("仓库中")});
  finder_progress_ = Named(new QLabel(QString::fromUtf8(kFinderNote)), "标签_获取进度", QString::fromUtf8(kFinderNote));
  auto* note = new QLabel(QString::fromUtf8("本功能仅显示重复商品,不显示其他商品,排查完毕后使用上下架功能进行操作"));
  Named(note, "标签_排查说明", note->text());
  note->setWordWrap(true);

  auto* row = new QHBoxLayout;
  row->addWidget(same_title_);
  row->addWidget(same_picture_);
  row->addWidget(Label("标题关键词", finder_keyword_));
  row->addWidget(finder_keyword_);
  row->addWidget(Label("商品位置", finder_state_));
  row->addWidget(finder_state_);
  row->addWidget(finder_button_);
  auto* layout = new QVBoxLayout(tab);
  layout->addLayout(row);
  layout->addWidget(finder_progress_);
  layout->addWidget(note);
  layout->addStretch(1);
  connect(finder_button_, &QPushButton::clicked, this, &GoodsManageWidget::StartStopFinder);
}

void GoodsManageWidget::BuildTrafficTab(QWidget* tab) {
  auto* group = new QGroupBox(
      QString::fromUtf8("设置列表内已勾选商品为公益宝贝(商品可以在商品获取里搜或者直接右键粘贴本店商品地址)"));
  Named(group, "分组框_公益宝贝", group->title());
  auto* note = new QLabel(QString::fromUtf8("仅支持主账号,从来没有设置过的用户,请手动设置一个以后再用软件设置"));
  Named(note, "标签_公益宝贝说明", note->text());
  note->setWordWrap(true);
  auto* row = new QHBoxLayout(group);
  row->addWidget(UnavailableButton("按钮_设置为公益宝贝", "设置为公益宝贝"));
  row->addWidget(UnavailableButton("按钮_手动设置说明", "点我查看如何手动设置"));
  row->addWidget(note, 1);
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(group);
  layout->addStretch(1);
}

void GoodsManageWidget::BuildContextMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QString::fromUtf8("超级列表框操作"));
  menu_->setTitle(QString::fromUtf8("超级列表框操作"));
  menu_->addAction(QString::fromUtf8("粘贴网址到列表"), this, &GoodsManageWidget::PasteAddresses);
  menu_->addAction(QString::fromUtf8("打开网页"), this, &GoodsManageWidget::OpenSelected);
  menu_->addAction(QString::fromUtf8("导出地址"), this, &GoodsManageWidget::ExportAddresses);
  menu_->addAction(QString::fromUtf8("清空列表"), this, &GoodsManageWidget::ClearList);
}

void GoodsManageWidget::SetPacing(std::chrono::milliseconds pause) { pacing_ = pause; }

bool GoodsManageWidget::AppendPending() const { return !pending_rows_.empty(); }

void GoodsManageWidget::UpdateFilterSnapshot() {
  GoodsQueryFilter f;
  f.sale_state = sale_state_->currentIndex() < 0 ? 0 : sale_state_->currentIndex();
  f.keyword = keyword_->text().toStdString();
  f.min_price = min_price_->text().toStdString();
  f.max_price = max_price_->text().toStdString();
  f.min_sold = min_sold_->text().toStdString();
  f.merchant_code = merchant_code_->text().toStdString();
  f.filter_created = filter_created_->isChecked();
  f.created_from = ChinaSeconds(created_from_->dateTime());
  f.created_to = ChinaSeconds(created_to_->dateTime());
  std::lock_guard lock(filter_mutex_);
  filter_ = std::move(f);
}

GoodsQueryFilter GoodsManageWidget::FilterSnapshot() const {
  std::lock_guard lock(filter_mutex_);
  return filter_;
}

namespace {

// Runs `body` on the run's thread with the thread's stop token; the forwarder
// the options point at lives as long as the thread, and the run's end flag is
// set when the body has returned. A body that throws still ends like any run
// (an exception leaving a thread would end the program).
template <typename RunState, typename Options, typename Forwarder>
void StartRunThread(RunState& run, Options options, std::shared_ptr<Forwarder> forwarder,
                    void (*body)(const Options&)) {
  run.thread = std::jthread(
      [options = std::move(options), forwarder, ended = run.ended, body](std::stop_token stop) mutable {
        options.stop = stop;
        try {
          body(options);
        } catch (...) {
          forwarder->Finished();
        }
        ended->store(true);
        forwarder->Returned();
      });
}

}  // namespace

void GoodsManageWidget::StopRun(Run& run) {
  run.active = false;
  ++run.generation;
  run.button->setText(QString::fromUtf8(run.idle_caption));
  if (run.thread.joinable()) {
    run.thread.request_stop();
    stopping_.emplace_back(std::move(run.thread), run.ended);
  }
}

void GoodsManageWidget::RunFinished(Run& run, int generation) {
  if (run.active && run.generation == generation) {
    run.active = false;
    run.button->setText(QString::fromUtf8(run.idle_caption));
  }
  ReapStoppedThreads();
}

void GoodsManageWidget::ReapStoppedThreads() {
  for (Run* run : {query_run_.get(), on_sale_run_.get(), finder_run_.get()}) {
    if (!run->active && run->thread.joinable() && run->ended && run->ended->load()) run->thread.join();
  }
  std::erase_if(stopping_, [](auto& entry) {
    if (!entry.second->load()) return false;
    entry.first.join();  // it has returned from its body already
    return true;
  });
}

void GoodsManageWidget::BeginRun(Run& run) {
  if (run.thread.joinable()) stopping_.emplace_back(std::move(run.thread), run.ended);
  ++run.generation;
  run.active = true;
  run.button->setText(QString::fromUtf8(run.busy_caption));
  run.ended = std::make_shared<std::atomic<bool>>(false);
}

void GoodsManageWidget::StartStopQuery() {
  if (query_run_->active) {
    StopRun(*query_run_);
    return;
  }
  // The finder shows its result in the same list.
  if (finder_run_->active) StopRun(*finder_run_);
  Run& run = *query_run_;
  BeginRun(run);
  auto forwarder = std::make_shared<QueryForwarder>(this, run.generation);
  GoodsQueryOptions options{.cookie = manage_cookie_ ? manage_cookie_() : std::string(),
                            .page_count = page_count_->text().toStdString(),
                            .filter = [this] { return FilterSnapshot(); },
                            .observer = forwarder.get(),
                            .page_pause = pacing_};
  StartRunThread(run, std::move(options), forwarder, &GoodsQueryRun);
}

void GoodsManageWidget::StartStopOnSale() {
  if (on_sale_run_->active) {
    StopRun(*on_sale_run_);
    return;
  }
  Run& run = *on_sale_run_;
  BeginRun(run);
  auto forwarder = std::make_shared<OnSaleForwarder>(this, run.generation);
  OnSaleOptions options{.cookie = manage_cookie_ ? manage_cookie_() : std::string(),
                        .rows = model_->TickedRows(),
                        .observer = forwarder.get(),
                        .batch_pause = pacing_};
  StartRunThread(run, std::move(options), forwarder, &OnSaleRun);
}

void GoodsManageWidget::StartStopFinder() {
  if (finder_run_->active) {
    StopRun(*finder_run_);
    return;
  }
  const TwinRules rules{.same_title = same_title_->isChecked(), .same_picture = same_picture_->isChecked()};
  if (!rules.same_title && !rules.same_picture) {
    finder_progress_->setText(QString::fromUtf8("获取进度.请先勾选\"标题相同\"或\"主图相同\""));
    return;
  }
  if (query_run_->active) StopRun(*query_run_);
  Run& run = *finder_run_;
  BeginRun(run);
  finder_progress_->setText(QString::fromUtf8(kFinderNote));
  auto forwarder = std::make_shared<FinderForwarder>(this, run.generation);
  DuplicateFinderOptions options{.cookie = manage_cookie_ ? manage_cookie_() : std::string(),
                                 .keyword = finder_keyword_->text().toStdString(),
                                 .sale_state = finder_state_->currentIndex() == 1 ? 2 : 1,
                                 .rules = rules,
                                 .observer = forwarder.get(),
                                 .page_pause = pacing_};
  StartRunThread(run, std::move(options), forwarder, &DuplicateFinderRun);
}

void GoodsManageWidget::QueueRows(std::vector<Cells> rows, bool follow) {
  for (Cells& cells : rows) pending_rows_.push_back(std::move(cells));
  follow_pending_ = follow_pending_ || follow;
  if (!append_timer_->isActive()) append_timer_->start();
}

void GoodsManageWidget::AppendSlice() {
  QElapsedTimer clock;
  clock.start();
  while (!pending_rows_.empty() && clock.elapsed() < kAppendSliceMs) {
    std::vector<Cells> chunk;
    const std::size_t n = std::min(kAppendChunk, pending_rows_.size());
    chunk.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      chunk.push_back(std::move(pending_rows_.front()));
      pending_rows_.pop_front();
    }
    model_->Append(std::move(chunk));
  }
  if (follow_pending_) list_->scrollToBottom();
  if (!pending_rows_.empty()) {
    append_timer_->start();
  } else {
    follow_pending_ = false;
  }
}

void GoodsManageWidget::ClearList() {
  pending_rows_.clear();
  follow_pending_ = false;
  model_->Clear();
}

void GoodsManageWidget::PasteAddresses() {
  QString text = QApplication::clipboard()->text();
  // The clipboard of this desktop ends lines with LF alone; the address
  // lists the sellers copy are split at line ends either way.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  std::vector<Cells> rows;
  for (const std::string& piece : SplitPastedAddresses(text.toStdString())) {
    Cells cells(kStoreColumnCount);
    cells[static_cast<int>(StoreColumn::Address)] = Q(piece);
    rows.push_back(std::move(cells));
  }
  QueueRows(std::move(rows), true);
}

void GoodsManageWidget::OpenSelected() {
  const QModelIndex current = list_->selectionModel()->currentIndex();
  const bool selected = current.isValid() && list_->selectionModel()->isRowSelected(current.row(), {});
  const QString address = selected ? model_->Cell(current.row(), StoreColumn::Address) : QString();
  platform::OpenWithShell(address.toStdString());
}

void GoodsManageWidget::SetExportFileChooser(ExportFileChooser chooser) { choose_export_file_ = std::move(chooser); }

void GoodsManageWidget::ExportAddresses() {
  // Rows still on their way into the list belong to it.
  while (!pending_rows_.empty()) AppendSlice();
  bool ok = false;
  int parts = QInputDialog::getInt(this, QString::fromUtf8("分割份数"), QString::fromUtf8("请输入要分割的份数"), 1, 0,
                                   INT_MAX, 1, &ok);
  if (!ok) parts = 0;
  const std::size_t rows_before = static_cast<std::size_t>(model_->rowCount());
  const QString folder = QString::fromStdString(desktop_folder_.string());
  const QString chosen = choose_export_file_
                             ? choose_export_file_(this, folder)
                             : QFileDialog::getSaveFileName(this, QString::fromUtf8("导出地址"), folder);
  if (chosen.isEmpty()) return;
  while (!pending_rows_.empty()) AppendSlice();
  std::vector<std::string> addresses;
  addresses.reserve(static_cast<std::size_t>(model_->rowCount()));
  for (int row = 0; row < model_->rowCount(); ++row)
    addresses.push_back(model_->Cell(row, StoreColumn::Address).toStdString());
  ExportResult result = WriteExport(platform::ToPath(chosen.toStdString()), SplitExport(addresses, parts, rows_before));
  if (result.ok) {
    QMessageBox::information(this, QString::fromUtf8("提示"), Q(result.message));
  } else {
    QMessageBox::warning(this, QString::fromUtf8("提示"), Q(result.message));
  }
}

}  // namespace qorvalin::pinduoduo
