/*
 * A widget that builds three tabs over one shared goods list and its context menu. The goods query
 * and the duplicate finder each run on a RunBridge thread. Their reports come back through
 * QueryReports and FinderReports, which post to the window thread. Rows reach the list through
 * pending_rows_, which a zero-interval single-shot timer drains in time-bounded slices, so the
 * window keeps answering while thousands of rows arrive. The query's filter is copied under
 * filter_mutex_ whenever a control changes, so the query thread reads a whole snapshot. Starting
 * either run stops the other, since both fill the same list.
 */
#include "gui/pinduoduo/goods_manage_widget.h"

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

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "gui/pinduoduo/store_actions_bar.h"
#include "gui/pinduoduo/store_list_model.h"
#include "pinduoduo/store/duplicate_finder.h"
#include "pinduoduo/store/goods_list_utils.h"
#include "platform/file_io.h"
#include "platform/shell_open.h"

namespace qorvalin::pinduoduo {
namespace {

// Captions of the run buttons, idle and running.
constexpr const char* kQueryIdle = "获取商品列表";
constexpr const char* kQueryBusy = "停止获取商品";
constexpr const char* kFinderIdle = "开始排查";
constexpr const char* kFinderBusy = "停止排查";

// Idle text of the finder's progress label; a finder run puts it back when it starts, and the
// label's later messages begin with the same words.
constexpr const char* kFinderNote = "获取进度.";

// One slice of appending may take this long before the window thread gets
// back to its other events.
constexpr qint64 kAppendSliceMs = 8;
// Rows handed to the model per Append call. The clock is checked only between chunks, so a slice
// can run past kAppendSliceMs by the time one chunk takes.
constexpr std::size_t kAppendChunk = 200;

using gui::Named;
using gui::Q;

// The date boxes hold China wall-clock times, as the store's creation times are.
std::int64_t ChinaSeconds(const QDateTime& wall) {
  // Keeps the box's date and time but reads them in UTC+8, whatever zone the box itself uses. For
  // example, 08:00:00 on a given day gives the seconds of 00:00:00 UTC that day.
  return QDateTime(wall.date(), wall.time(), QTimeZone(8 * 3600)).toSecsSinceEpoch();
}

}  // namespace

// The runs report on their own threads; the bridge carries each report to the
// window thread and drops it there when the run has been stopped since.
class GoodsManageWidget::QueryReports : public GoodsQueryObserver {
 public:
  // Holds the widget by plain pointer; the posted lambdas touch it only on the window thread, by
  // way of the bridge.
  QueryReports(GoodsManageWidget* w, const gui::RunBridge::Context& run) : w_(w), run_(run) {}
  void ClearRows() override {
    // ClearList also drops rows still waiting in the queue, so rows from before the clear never
    // land after it.
    run_.Post([w = w_] { w->ClearList(); });
  }
  void AddRows(std::vector<GoodsRow> rows) override {
    std::vector<StoreListRecord> records;
    records.reserve(rows.size());
    // Query rows carry no result text and no picture, unlike the finder's rows.
    for (GoodsRow& r : rows) records.push_back({.goods = std::move(r.goods), .result = {}, .show_picture = false});
    // follow is true, so the list keeps scrolling to the bottom while query pages come in.
    run_.Post([w = w_, records = std::move(records)]() mutable { w->QueueRows(std::move(records), true); });
  }
  // Nothing to do here: the idle caption comes back through the end callback given in StartRun.
  void Finished() override {}

 private:
  GoodsManageWidget* w_;
  gui::RunBridge::Context run_;
};

class GoodsManageWidget::FinderReports : public DuplicateFinderObserver {
 public:
  FinderReports(GoodsManageWidget* w, const gui::RunBridge::Context& run) : w_(w), run_(run) {}
  void Progress(std::string_view text) override {
    // The text is made into a QString on the run thread before posting, so the lambda never holds
    // the string_view past this call.
    run_.Post([w = w_, text = Q(text)] { gui::SetStatus(w->finder_progress_, text); });
  }
  // Each report replaces the whole list: it is cleared, then the rows are queued without follow,
  // so the view is not pulled to the bottom.
  void ShowTwins(std::vector<TwinRow> rows) override {
    std::vector<StoreListRecord> records;
    records.reserve(rows.size());
    for (TwinRow& r : rows)
      records.push_back(
          {.goods = std::move(r.goods), .result = QString::number(r.group), .show_picture = true, .twin_group = r.group});
    run_.Post([w = w_, records = std::move(records)]() mutable {
      w->ClearList();
      w->QueueRows(std::move(records), false);
    });
  }
  void Finished() override {}

 private:
  GoodsManageWidget* w_;
  gui::RunBridge::Context run_;
};

// Order matters here. BuildQueryTab creates actions_, which Attach uses below, and model_ must
// exist before Attach. The context-menu lambda reads menu_ only when it fires, so building the
// menu afterwards is fine.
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
  gui::EnableListKeyboard(list_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);  // a long list then lays out in constant time
  list_->setAllColumnsShowFocus(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Fixed widths for the first three columns; the last column does not stretch.
  list_->header()->setStretchLastSection(false);
  list_->header()->resizeSection(0, 70);
  list_->header()->resizeSection(1, 220);
  list_->header()->resizeSection(2, 240);
  // actions_ comes from BuildQueryTab, so the tabs must be built before this call.
  actions_->Attach(model_, list_);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });
  BuildContextMenu();

  // Single-shot with a zero interval: AppendSlice runs once the event loop has handled what is
  // already waiting, and it restarts the timer while rows remain.
  append_timer_ = new QTimer(this);
  append_timer_->setSingleShot(true);
  append_timer_->setInterval(0);
  connect(append_timer_, &QTimer::timeout, this, &GoodsManageWidget::AppendSlice);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(list_, 1);
  // textChanged and the other signals fire only on change, so this call fills filter_ with the
  // controls' starting values.
  UpdateFilterSnapshot();
}

// The bridges stop their runs and join them; every request takes the stop token.
GoodsManageWidget::~GoodsManageWidget() = default;

void GoodsManageWidget::BuildQueryTab(QWidget* tab) {
  // Controls made through the factory are parented to the tab; the order in which they are made
  // sets the Tab order.
  const gui::ControlFactory make(tab);
  auto* group = new QGroupBox(QString::fromUtf8("获取默认排序是按照商品的创建时间从近到远来排序的"));
  group->setObjectName(QString::fromUtf8("分组框_商品获取"));
  group->setAccessibleName(group->title());

  query_button_ = make.Button("按钮_本店商品获取_开始获取_拼多多", Q(kQueryIdle));
  // The page count stays text; it is passed as is to the query, which parses it.
  page_count_ = make.Edit("编辑框_店铺商品获取页数", QStringLiteral("10"), QStringLiteral("获取页数"));
  sale_state_ = Named(new QComboBox, "组合框_本店商品获取_商品位置", QString::fromUtf8("商品位置"));
  sale_state_->addItems({QString::fromUtf8("全部"), QString::fromUtf8("出售中"), QString::fromUtf8("仓库中")});
  keyword_ = make.Edit("编辑框_搜索关键词", QString(), QStringLiteral("标题关键词"));
  min_price_ = make.Edit("编辑框_搜索最低价", QStringLiteral("0"), QStringLiteral("最低价"));
  max_price_ = make.Edit("编辑框_搜索最高价", QStringLiteral("99999"), QStringLiteral("最高价"));
  min_sold_ = make.Edit("编辑框_搜索销量", QStringLiteral("0"), QStringLiteral("最低销量"));
  merchant_code_ = make.Edit("编辑框_搜索商家编码", QString(), QStringLiteral("商家编码"));
  filter_created_ = new QCheckBox(QString::fromUtf8("创建时间"));
  Named(filter_created_, "选择框_店铺管理获取商品_过滤创建时间", filter_created_->text());
  const QDate today = QDate::currentDate();
  // The default range runs from midnight 30 days ago to 23:59:59 today.
  created_from_ = Named(new QDateTimeEdit(QDateTime(today.addDays(-30), QTime(0, 0, 0))), "日期框_商品获取_最低创建时间",
                        QString::fromUtf8("最低创建时间"));
  created_to_ = Named(new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59))), "日期框_商品获取_最高创建时间",
                      QString::fromUtf8("最高创建时间"));
  for (QDateTimeEdit* box : {created_from_, created_to_}) {
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    box->setCalendarPopup(true);
  }

  auto* grid = new QGridLayout(group);
  grid->addWidget(make.Text(QStringLiteral("获取页数"), page_count_), 0, 0);
  grid->addWidget(page_count_, 0, 1);
  grid->addWidget(make.Text(QStringLiteral("商品位置"), sale_state_), 0, 2);
  grid->addWidget(sale_state_, 0, 3);
  grid->addWidget(make.Text(QStringLiteral("标题关键词"), keyword_), 0, 4);
  grid->addWidget(keyword_, 0, 5);
  grid->addWidget(query_button_, 0, 6);
  grid->addWidget(make.Text(QStringLiteral("价格区间"), min_price_), 1, 0);
  auto* prices = new QHBoxLayout;
  prices->addWidget(min_price_);
  prices->addWidget(new QLabel(QStringLiteral("-")));
  prices->addWidget(max_price_);
  grid->addLayout(prices, 1, 1);
  grid->addWidget(make.Text(QStringLiteral("最低销量"), min_sold_), 1, 2);
  grid->addWidget(min_sold_, 1, 3);
  grid->addWidget(make.Text(QStringLiteral("商家编码"), merchant_code_), 1, 4);
  grid->addWidget(merchant_code_, 1, 5);
  grid->addWidget(filter_created_, 2, 0);
  auto* dates = new QHBoxLayout;
  dates->addWidget(created_from_);
  dates->addWidget(new QLabel(QStringLiteral("-")));
  dates->addWidget(created_to_);
  dates->addStretch(1);
  grid->addLayout(dates, 2, 1, 1, 5);

  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(group);
  // "一键上架", "一键下架", "一键删除" and their note, made after the group is on
  // the page so that Tab reaches them after the query's controls.
  actions_ = new StoreActionsBar(manage_cookie_, tab);
  layout->addWidget(actions_);

  // Every filter control refreshes the snapshot when it changes. A running query that calls its
  // filter function therefore sees edits made after it started; the page count and cookie are
  // taken only at start.
  connect(query_button_, &QPushButton::clicked, this, &GoodsManageWidget::StartStopQuery);
  for (QLineEdit* e : {page_count_, keyword_, min_price_, max_price_, min_sold_, merchant_code_})
    connect(e, &QLineEdit::textChanged, this, &GoodsManageWidget::UpdateFilterSnapshot);
  connect(sale_state_, &QComboBox::currentIndexChanged, this, &GoodsManageWidget::UpdateFilterSnapshot);
  connect(filter_created_, &QCheckBox::toggled, this, &GoodsManageWidget::UpdateFilterSnapshot);
  for (QDateTimeEdit* box : {created_from_, created_to_})
    connect(box, &QDateTimeEdit::dateTimeChanged, this, &GoodsManageWidget::UpdateFilterSnapshot);
}

void GoodsManageWidget::BuildFinderTab(QWidget* tab) {
  // Made in reading order: the controls' parent is the page, so this is the Tab order.
  const gui::ControlFactory make(tab);
  // The cheap rule ticked, so that a first press finds something.
  same_title_ = make.Check("选择框_标题相同", QStringLiteral("标题相同"), true);
  same_picture_ = make.Check("选择框_主图相同", QStringLiteral("主图相同"));
  finder_keyword_ = make.Edit("编辑框_排查关键词", QString(), QStringLiteral("标题关键词"));
  finder_state_ = Named(new QComboBox(tab), "组合框_排查商品位置", QString::fromUtf8("商品位置"));
  // Index 0 or 1; StartStopFinder maps these to sale states 1 or 2.
  finder_state_->addItems({QString::fromUtf8("出售中"), QString::fromUtf8("仓库中")});
  finder_button_ = make.Button("按钮_开始排查", Q(kFinderIdle));
  auto* tick_extras = make.Button("按钮_勾选重复项", QStringLiteral("勾选重复项"));
  // The label starts with kFinderNote; progress reports and the tick result replace it.
  finder_progress_ = Named(new QLabel(QString::fromUtf8(kFinderNote)), "标签_获取进度", QString::fromUtf8(kFinderNote));
  auto* note = new QLabel(QString::fromUtf8(
      "本功能仅显示重复商品,不显示其他商品。排查完毕后点\"勾选重复项\":每组保留最早创建的一个,其余的被勾选"
      "(勾选可以自行修改),再到\"商品获取及上下架\"页用\"一键下架\"、\"一键删除\"处理勾选的商品"));
  Named(note, "标签_排查说明", note->text());
  note->setWordWrap(true);

  auto* row = new QHBoxLayout;
  row->addWidget(same_title_);
  row->addWidget(same_picture_);
  row->addWidget(make.Text(QStringLiteral("标题关键词"), finder_keyword_));
  row->addWidget(finder_keyword_);
  row->addWidget(make.Text(QStringLiteral("商品位置"), finder_state_));
  row->addWidget(finder_state_);
  row->addWidget(finder_button_);
  row->addWidget(tick_extras);
  auto* layout = new QVBoxLayout(tab);
  layout->addLayout(row);
  layout->addWidget(finder_progress_);
  layout->addWidget(note);
  layout->addStretch(1);
  connect(finder_button_, &QPushButton::clicked, this, &GoodsManageWidget::StartStopFinder);
  connect(tick_extras, &QPushButton::clicked, this, &GoodsManageWidget::TickTwinExtras);
}

// Both buttons come from make.Unavailable, and no handlers are connected on this tab.
void GoodsManageWidget::BuildTrafficTab(QWidget* tab) {
  const gui::ControlFactory make(tab);
  auto* group = new QGroupBox(
      QString::fromUtf8("设置列表内已勾选商品为公益宝贝(商品可以在商品获取里搜或者直接右键粘贴本店商品地址)"));
  Named(group, "分组框_公益宝贝", group->title());
  auto* note = new QLabel(QString::fromUtf8("仅支持主账号,从来没有设置过的用户,请手动设置一个以后再用软件设置"));
  Named(note, "标签_公益宝贝说明", note->text());
  note->setWordWrap(true);
  auto* row = new QHBoxLayout(group);
  row->addWidget(make.Unavailable("按钮_设置为公益宝贝", QStringLiteral("设置为公益宝贝")));
  row->addWidget(make.Unavailable("按钮_手动设置说明", QStringLiteral("点我查看如何手动设置")));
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
  // ClearList empties both the model and the queue of rows not yet appended.
  menu_->addAction(QString::fromUtf8("清空列表"), this, &GoodsManageWidget::ClearList);
}

// Copied into the options of each run when it starts, so a run already going keeps its old pause.
// The store actions bar gets the value too.
void GoodsManageWidget::SetPacing(std::chrono::milliseconds pause) {
  pacing_ = pause;
  actions_->SetPacing(pause);
}

void GoodsManageWidget::SetHistory(std::shared_ptr<history::UploadHistory> history, std::string store) {
  actions_->SetHistory(std::move(history));
  actions_->SetStoreName(std::move(store));
}

void GoodsManageWidget::SetStoreName(std::string store) { actions_->SetStoreName(std::move(store)); }

void GoodsManageWidget::SetConfirm(std::function<bool(QWidget*, const QString&)> confirm) {
  actions_->SetConfirm(std::move(confirm));
}

void GoodsManageWidget::TickTwinExtras() {
  // Rows still on their way into the list belong to the finder's result.
  while (!pending_rows_.empty()) AppendSlice();
  const int ticked = model_->TickTwinExtras();
  gui::SetStatus(finder_progress_, ticked > 0 ? QStringLiteral("获取进度.已勾选%1个重复商品(每组保留最早创建的一个)").arg(ticked)
                                              : QStringLiteral("获取进度.列表中没有重复商品可勾选"));
}

bool GoodsManageWidget::AppendPending() const { return !pending_rows_.empty(); }

void GoodsManageWidget::UpdateFilterSnapshot() {
  GoodsQueryFilter f;
  // An empty combo reports -1; it is read as 0.
  f.sale_state = sale_state_->currentIndex() < 0 ? 0 : sale_state_->currentIndex();
  f.keyword = keyword_->text().toStdString();
  f.min_price = min_price_->text().toStdString();
  f.max_price = max_price_->text().toStdString();
  f.min_sold = min_sold_->text().toStdString();
  f.merchant_code = merchant_code_->text().toStdString();
  f.filter_created = filter_created_->isChecked();
  // Both bounds are converted even when the created-time filter is off; filter_created decides
  // whether they count.
  f.created_from = ChinaSeconds(created_from_->dateTime());
  f.created_to = ChinaSeconds(created_to_->dateTime());
  // The filter is built before the lock, so the query thread waits only for the move.
  std::lock_guard lock(filter_mutex_);
  filter_ = std::move(f);
}

GoodsQueryFilter GoodsManageWidget::FilterSnapshot() const {
  std::lock_guard lock(filter_mutex_);
  // Returns a copy under the lock, so the run thread never sees a half-assigned filter.
  return filter_;
}

void GoodsManageWidget::StartRun(gui::RunBridge& bridge, QPushButton* button, const char* idle_caption,
                                 const char* busy_caption, gui::RunBridge::Body body) {
  // The busy caption is set before the run starts. The end callback puts back the idle caption,
  // whose pointer must outlive the run; the callers pass the file's constants.
  gui::SetCaption(button, QString::fromUtf8(busy_caption));
  bridge.Start(std::move(body), [button, idle_caption] { gui::SetCaption(button, QString::fromUtf8(idle_caption)); });
}

void GoodsManageWidget::StartStopQuery() {
  if (query_run_.Running()) {
    query_run_.Stop();
    return;
  }
  // The finder shows its result in the same list.
  finder_run_.Stop();
  // The cookie is read once, here on the window thread; with no provider it is empty.
  GoodsQueryOptions options{.cookie = manage_cookie_ ? manage_cookie_() : std::string(),
                            .page_count = page_count_->text().toStdString(),
                            .filter = [this] { return FilterSnapshot(); },
                            .observer = nullptr,
                            .page_pause = pacing_};
  StartRun(query_run_, query_button_, kQueryIdle, kQueryBusy,
           [this, options = std::move(options)](const gui::RunBridge::Context& run) mutable {
             QueryReports reports(this, run);
             options.observer = &reports;
             // The run's own stop token, so Stop on the bridge reaches the request.
             options.stop = run.stop();
             GoodsQueryRun(options);
           });
}

void GoodsManageWidget::StartStopFinder() {
  if (finder_run_.Running()) {
    finder_run_.Stop();
    return;
  }
  const TwinRules rules{.same_title = same_title_->isChecked(), .same_picture = same_picture_->isChecked()};
  // With neither rule ticked, only a status appears; nothing starts and a running query is left
  // alone.
  if (!rules.same_title && !rules.same_picture) {
    gui::SetStatus(finder_progress_, QString::fromUtf8("获取进度.请先勾选\"标题相同\"或\"主图相同\""));
    return;
  }
  // The query is stopped only after the rules check passes.
  query_run_.Stop();
  gui::SetStatus(finder_progress_, QString::fromUtf8(kFinderNote));
  DuplicateFinderOptions options{.cookie = manage_cookie_ ? manage_cookie_() : std::string(),
                                 .keyword = finder_keyword_->text().toStdString(),
                                 .sale_state = finder_state_->currentIndex() == 1 ? 2 : 1,
                                 .rules = rules,
                                 .observer = nullptr,
                                 .page_pause = pacing_};
  StartRun(finder_run_, finder_button_, kFinderIdle, kFinderBusy,
           [this, options = std::move(options)](const gui::RunBridge::Context& run) mutable {
             FinderReports reports(this, run);
             options.observer = &reports;
             options.stop = run.stop();
             DuplicateFinderRun(options);
           });
}

// follow is ORed in: once any queued batch asks to follow, scrolling stays on until the queue is
// empty.
void GoodsManageWidget::QueueRows(std::vector<StoreListRecord> rows, bool follow) {
  for (StoreListRecord& r : rows) pending_rows_.emplace_back(std::move(r));
  follow_pending_ = follow_pending_ || follow;
  if (!append_timer_->isActive()) append_timer_->start();
}

// An empty paste queues nothing. Otherwise the whole text is one queue entry, read one line per
// row by AppendSlice.
void GoodsManageWidget::QueuePaste(std::string text) {
  if (text.empty()) return;
  pending_rows_.emplace_back(PastedLines(std::move(text)));
  follow_pending_ = true;
  if (!append_timer_->isActive()) append_timer_->start();
}

void GoodsManageWidget::AppendSlice() {
  QElapsedTimer clock;
  clock.start();
  // The clock starts near zero, so every call appends at least one chunk.
  while (!pending_rows_.empty() && clock.elapsed() < kAppendSliceMs) {
    std::vector<StoreListRecord> chunk;
    chunk.reserve(kAppendChunk);
    while (chunk.size() < kAppendChunk && !pending_rows_.empty()) {
      auto& front = pending_rows_.front();
      // A pasted entry gives one address-only row per Next() and stays at the front until AtEnd.
      // Pasted text and queued rows therefore keep the order they were queued in.
      if (auto* pasted = std::get_if<PastedLines>(&front)) {
        StoreListRecord record;
        record.goods.address = pasted->Next();
        chunk.push_back(std::move(record));
        // The entry is not popped yet; its remaining lines come on the next turns.
        if (!pasted->AtEnd()) continue;
      } else {
        chunk.push_back(std::move(std::get<StoreListRecord>(front)));
      }
      pending_rows_.pop_front();
    }
    model_->Append(std::move(chunk));
  }
  // Scrolling happens once per slice, not once per chunk.
  if (follow_pending_) list_->scrollToBottom();
  // The timer is restarted while rows remain; follow is reset only once the queue is drained.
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
  // Only the text is taken here: its addresses become rows slice by slice, so
  // a paste of thousands of lines leaves the window answering meanwhile.
  QueuePaste(QApplication::clipboard()->text().toStdString());
}

void GoodsManageWidget::OpenSelected() {
  const QModelIndex current = list_->selectionModel()->currentIndex();
  // A current index alone is not enough; its row must also be selected, else the empty string is
  // passed.
  const bool selected = current.isValid() && list_->selectionModel()->isRowSelected(current.row(), {});
  platform::OpenWithShell(selected ? model_->Record(current.row()).goods.address : std::string());
}

void GoodsManageWidget::SetExportFileChooser(ExportFileChooser chooser) { choose_export_file_ = std::move(chooser); }

// The parts dialog allows 0 to INT_MAX with a default of 1, and cancelling gives 0. Dialogs run
// their own event loop, so reports and the append timer can add rows while they are open.
void GoodsManageWidget::ExportAddresses() {
  // Rows still on their way into the list belong to it.
  while (!pending_rows_.empty()) AppendSlice();
  bool ok = false;
  int parts = QInputDialog::getInt(this, QString::fromUtf8("分割份数"), QString::fromUtf8("请输入要分割的份数"), 1, 0,
                                   INT_MAX, 1, &ok);
  if (!ok) parts = 0;
  // Counted before the file dialog. SplitExport receives both this count and the full address list
  // taken after the second drain.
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
    addresses.push_back(model_->Record(row).goods.address);
  ExportResult result = WriteExport(platform::ToPath(chosen.toStdString()), SplitExport(addresses, parts, rows_before));
  // The result's message is shown either way; only the kind of box differs.
  if (result.ok) {
    QMessageBox::information(this, QString::fromUtf8("提示"), Q(result.message));
  } else {
    QMessageBox::warning(this, QString::fromUtf8("提示"), Q(result.message));
  }
}

}  // namespace qorvalin::pinduoduo
