#include "gui/pinduoduo/pinduoduo_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <deque>
#include <mutex>

#include "gui/common/store_browser.h"
#include "gui/keywords/keyword_editor_dialog.h"
#include "gui/pinduoduo/control_settings.h"
#include "gui/pinduoduo/goods_manage_widget.h"
#include "keywords/keyword_list.h"
#include "launcher/desktop_shortcut.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/text_helpers.h"
#include "sessions/login_tool.h"
#include "web/endpoints.h"

namespace qorvalin::pinduoduo {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A button with no action behind it yet: disabled, and its tooltip says why.
QPushButton* Unavailable(QPushButton* button) {
  button->setEnabled(false);
  button->setToolTip(QStringLiteral("该功能暂未开放"));
  return button;
}

constexpr const char* kStartCaption = "开始上传";

// How long one turn of taking the run's reports may hold the window thread.
constexpr qint64 kDrainBudgetMs = 8;
constexpr const char* kStopCaption = "停止上传";

// The four controls of the price rule: disabled while a run uses them.
constexpr const char* kPriceControls[] = {"组合框大象改价方式", "编辑框大象价格修改幅度", "组合框大象小数位处理",
                                          "编辑框大象额外增加价格"};

constexpr std::string_view kColumnTitles[kProgressColumnCount] = {"序号", "地址", "标题", "价格",
                                                                  "产品类目", "进度", "耗时", "上传后地址"};

constexpr std::string_view kAboutText =
    "前言：拼多多上传,官方是不支持价格倍数高于1.08倍,而且不可以上传拼多多的商品到拼多多。\n\n"
    "1. 价格突破：改价方式选择\"乘\"时,价格修改幅度最高为1.08;加价、额外增加价格和小数改成0.88"
    "同样不能让商品价格超过原价的1.08倍。点击\"开始上传\"时软件会检查价格设置,超出范围时自动修正为允许的最高价格。\n\n"
    "2. 拼传拼：采集自拼多多的商品,拼多多不允许再上传到拼多多店铺,请使用其他平台采集的商品数据。\n\n"
    "3. 如需更高的加价,请在上传完成后到拼多多商家后台自行修改价格。";

constexpr std::string_view kCustomTitleHelp =
    "如需自定义标题的,请按照以下格式输入地址: 商品地址$$您的自定义标题，可复制右边符号";

constexpr std::string_view kLoginNote =
    "授权一次就可以了,如果过期了,如要重新授权(拼多多使用本地接口,可能会封号,所以必须订购应用)";

}  // namespace

// ---------------------------------------------------------------- progress list

ProgressTableModel::ProgressTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int ProgressTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProgressTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kProgressColumnCount;
}

QVariant ProgressTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole))
    return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= rows_.size() || index.column() < 0 || index.column() >= kProgressColumnCount) return {};
  return rows_[row][static_cast<std::size_t>(index.column())];
}

QVariant ProgressTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kProgressColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  return Q(kColumnTitles[section]);
}

void ProgressTableModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void ProgressTableModel::AppendRows(std::vector<Row> rows) {
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (Row& row : rows) rows_.push_back(std::move(row));
  endInsertRows();
}

void ProgressTableModel::SetCell(int row, ProgressColumn column, const QString& text) {
  if (row < 1 || row > static_cast<int>(rows_.size())) return;
  const int c = static_cast<int>(column);
  if (c < 0 || c >= kProgressColumnCount) return;
  rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c)] = text;
  const QModelIndex at = index(row - 1, c);
  emit dataChanged(at, at, {Qt::DisplayRole});
}

QString ProgressTableModel::Cell(int row, ProgressColumn column) const {
  if (row < 1 || row > static_cast<int>(rows_.size())) return {};
  return rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)];
}

// ---------------------------------------------------------------- run reports

namespace {

struct Report {
  enum class Kind { Clear, Add, Cell, Countdown, Uploaded, Finished } kind;
  int row = 0;
  ProgressColumn column = ProgressColumn::Number;
  QString text;
};

}  // namespace

// Reports wait here until the window thread takes them, all at once: a run that
// reports faster than the window paints costs one layout per batch, not per row.
struct PinduoduoWindow::ReportQueue {
  std::mutex mutex;
  PinduoduoWindow* window = nullptr;  // nullptr once the window is gone
  std::vector<std::pair<int, Report>> pending;  // (run generation, report)
  std::deque<std::pair<int, Report>> backlog;   // taken, not yet shown (window thread only)
};

// The observer the run calls on its own thread. It never touches a widget: it
// queues the report and wakes the window thread once per batch.
class PinduoduoWindow::Reporter : public UploadRunObserver {
 public:
  Reporter(std::shared_ptr<ReportQueue> queue, int generation) : queue_(std::move(queue)), generation_(generation) {}

  void ClearRows() override { Push({Report::Kind::Clear}); }
  void AddRow(int row, std::string_view line) override {
    Push({.kind = Report::Kind::Add, .row = row, .text = Q(line)});
  }
  void SetCell(int row, ProgressColumn column, std::string_view text) override {
    Push({.kind = Report::Kind::Cell, .row = row, .column = column, .text = Q(text)});
  }
  void SetCountdown(std::string_view text) override { Push({.kind = Report::Kind::Countdown, .text = Q(text)}); }
  void Uploaded(std::string_view line) override { Push({.kind = Report::Kind::Uploaded, .text = Q(line)}); }
  void Finished() override { Push({Report::Kind::Finished}); }

 private:
  void Push(Report report) {
    std::lock_guard lock(queue_->mutex);
    PinduoduoWindow* window = queue_->window;
    if (window == nullptr) return;
    const bool wake = queue_->pending.empty();
    queue_->pending.emplace_back(generation_, std::move(report));
    // The window cannot go away meanwhile: its destructor takes this lock first.
    if (wake) QMetaObject::invokeMethod(window, [window] { window->DrainReports(); }, Qt::QueuedConnection);
  }

  std::shared_ptr<ReportQueue> queue_;
  int generation_;
};

// ---------------------------------------------------------------- the window

template <typename T>
T* PinduoduoWindow::Control(const char* name) const {
  return qobject_cast<T*>(controls_.value(QString::fromUtf8(name)));
}

PinduoduoWindow::PinduoduoWindow(PinduoduoWindowOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), reports_(std::make_shared<ReportQueue>()) {
  reports_->window = this;
  if (!options_.run) options_.run = [](const UploadRunOptions& o) { UploadRun(o); };
  if (!options_.message)
    options_.message = [](QWidget* owner, const QString& text) {
      QMessageBox::information(owner, QString(), text, QMessageBox::Ok);
    };
  if (!options_.choose_folder)
    options_.choose_folder = [](QWidget* owner) {
      // Files are shown beside the folders, so the seller sees the data files.
      return QFileDialog::getExistingDirectory(owner, QStringLiteral("请选择数据存放位置"), QString(),
                                               QFileDialog::Options());
    };
  if (!options_.ensure_source_login)
    options_.ensure_source_login = [](std::string_view line) { sessions::ProcessSourceSession().EnsureSourceLogin(line); };
  if (!options_.open_keyword_editor)
    options_.open_keyword_editor = [root = options_.config_root](QWidget* owner, std::string_view list) {
      keywords::OpenKeywordEditor(root, list, owner);
    };

  setObjectName(QStringLiteral("拼多多"));
  setWindowTitle(QStringLiteral("拼多多"));
  setAccessibleName(QStringLiteral("拼多多"));
  BuildControls();
  resize(867, 553);
  move(50, 50);
  WatchControls();
  UpdateSnapshot();
  if (options_.persist_settings) restore_ = std::make_unique<WindowSettingsRestore>(this, SettingsFile());
}

PinduoduoWindow::~PinduoduoWindow() {
  {
    std::lock_guard lock(reports_->mutex);
    reports_->window = nullptr;
    reports_->pending.clear();
  }
  run_thread_.request_stop();
  for (std::jthread& run : stopping_runs_) run.request_stop();
  // The jthreads join as the members go: every run has been told to stop, and
  // a stopped run returns within a fraction of a second.
}

std::filesystem::path PinduoduoWindow::SettingsFile() const { return WindowSettingsPath(options_.settings_folder); }

void PinduoduoWindow::FinishSettingsRestore() {
  if (restore_) restore_->Finish();
}

void PinduoduoWindow::closeEvent(QCloseEvent* event) {
  if (run_active_) {
    run_thread_.request_stop();
    EndRun();
  }
  if (options_.persist_settings) {
    // A window closed before its restore landed would write its defaults over
    // the seller's settings; take the file's values first.
    FinishSettingsRestore();
    SaveWindowSettings(this, SettingsFile());
  }
  QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- controls

namespace {

// Every control gets its name and the text a screen reader speaks.
template <typename T>
T* Named(T* widget, const char* name, QHash<QString, QWidget*>& controls, const QString& spoken = {}) {
  const QString object_name = QString::fromUtf8(name);
  widget->setObjectName(object_name);
  widget->setAccessibleName(spoken);
  controls.insert(object_name, widget);
  return widget;
}

// Makes the controls of one page: each named, spoken and registered by its name.
class Factory {
 public:
  Factory(QWidget* page, QHash<QString, QWidget*>& controls) : page_(page), controls_(controls) {}

  QCheckBox* Check(const char* name, const QString& caption, bool ticked = false) {
    auto* box = Named(new QCheckBox(caption, page_), name, controls_, caption);
    box->setChecked(ticked);
    return box;
  }
  QLineEdit* Edit(const char* name, const QString& text, const QString& spoken) {
    return Named(new QLineEdit(text, page_), name, controls_, spoken);
  }
  // Numbers are short: their edits take the width of a few digits in the
  // window's font, so they keep proportion at any font size.
  QLineEdit* Number(const char* name, const QString& text, const QString& spoken) {
    QLineEdit* edit = Edit(name, text, spoken);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 16);
    return edit;
  }
  QComboBox* Combo(const char* name, const QStringList& items, int index, const QString& spoken) {
    auto* combo = Named(new QComboBox(page_), name, controls_, spoken);
    // Every item carries the value 0, the value the settings file stores with it.
    for (const QString& item : items) combo->addItem(item, 0);
    combo->setCurrentIndex(index);
    return combo;
  }
  QComboBox* Combo(const char* name, std::initializer_list<const char*> items, int index, const QString& spoken) {
    QStringList texts;
    for (const char* item : items) texts.push_back(QString::fromUtf8(item));
    return Combo(name, texts, index, spoken);
  }
  QLabel* Label(const char* name, const QString& text, QWidget* buddy = nullptr) {
    auto* label = Named(new QLabel(text, page_), name, controls_, text);
    if (buddy != nullptr) label->setBuddy(buddy);
    return label;
  }
  QLabel* Text(const QString& text) { return new QLabel(text, page_); }
  QPushButton* Button(const char* name, const QString& caption, const QString& spoken) {
    return Named(new QPushButton(caption, page_), name, controls_, spoken);
  }

 private:
  QWidget* page_;
  QHash<QString, QWidget*>& controls_;
};

}  // namespace

void PinduoduoWindow::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  auto* outer = Named(new QTabWidget(this), "选择夹_店铺", controls_, QStringLiteral("店铺管理"));
  root->addWidget(outer);

  auto* shop = new QWidget(outer);
  auto* shop_layout = new QVBoxLayout(shop);
  shop_layout->setContentsMargins(2, 2, 2, 2);
  auto* inner = Named(new QTabWidget(shop), "选择夹_店铺管理", controls_, QStringLiteral("店铺管理"));
  shop_layout->addWidget(inner);
  outer->addTab(shop, QStringLiteral("店铺管理"));

  inner->addTab(BuildLoginTab(), QStringLiteral("店铺登录"));
  inner->addTab(BuildUploadTab(), QStringLiteral("商品上传"));
  // The store's goods: query, batch on-sale, list utilities and the duplicate
  // finder, all on the session of the store-login browser.
  store_management_ = Named(new QWidget(inner), "子夹_商品管理", controls_, QStringLiteral("商品管理"));
  auto* manage_layout = new QVBoxLayout(store_management_);
  manage_layout->setContentsMargins(2, 2, 2, 2);
  const std::filesystem::path desktop =
      options_.desktop_folder.empty() ? launcher::DesktopFolder() : options_.desktop_folder;
  manage_layout->addWidget(new GoodsManageWidget([this] { return browser_->CookieText(); }, desktop,
                                                 store_management_));
  inner->addTab(store_management_, QStringLiteral("商品管理"));
}

QWidget* PinduoduoWindow::BuildLoginTab() {
  auto* tab = Named(new QWidget, "子夹_店铺登录", controls_, QStringLiteral("店铺登录"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);
  browser_ = Named(new gui::StoreBrowser(options_.browser_cache_folder, QStringLiteral("pinduoduo"), tab),
                   "浏览框_店铺登录", controls_, QStringLiteral("店铺登录页"));
  layout->addWidget(browser_, 1);
  const auto load_start_page = [browser = browser_] {
    browser->Load(QUrl(QStringLiteral("https://") + Q(web::GetEndpoints().pinduoduo_merchant_host) +
                       QStringLiteral("/goods/goods_list")));
  };
  // The page loads after the window is up; the window does not wait for it.
  if (options_.load_store_page) QTimer::singleShot(0, browser_, load_start_page);

  Factory make(tab, controls_);
  auto* row = new QHBoxLayout;
  auto* note = make.Label("标签_店铺授权说明", Q(kLoginNote));
  note->setWordWrap(true);
  row->addWidget(note, 1);
  // Logging in happens in the page above: "店铺登录" brings the back office's
  // start page back (the login page when the session is gone). No request is
  // known for authorising the upload service, so that button says so instead of
  // doing nothing.
  auto* login = make.Button("按钮_拼多多店铺授权1", QStringLiteral("店铺登录"), QStringLiteral("店铺登录"));
  connect(login, &QPushButton::clicked, browser_, load_start_page);
  row->addWidget(login);
  row->addWidget(Unavailable(make.Button("按钮_拼多多店铺授权", QStringLiteral("店铺授权"), QStringLiteral("店铺授权"))));
  layout->addLayout(row);
  return tab;
}

QWidget* PinduoduoWindow::BuildUploadTab() {
  auto* tab = Named(new QWidget, "子夹_商品上传", controls_, QStringLiteral("商品上传"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);

  auto* rules = Named(new QTabWidget(tab), "选择夹_上传设置", controls_, QStringLiteral("上传设置"));
  rules->addTab(BuildBasicPage(), QStringLiteral("基础操作"));
  rules->addTab(BuildFilterPage(), QStringLiteral("数据过滤"));
  rules->addTab(BuildPicturePage(), QStringLiteral("图片设置"));
  rules->addTab(BuildAboutPage(), QStringLiteral("关于价格突破或拼传拼"));
  layout->addWidget(rules);

  // The pending list with its buttons on the right.
  Factory make(tab, controls_);
  auto* middle = new QHBoxLayout;
  pending_ = Named(new QPlainTextEdit(tab), "编辑框_待上传列表", controls_, QStringLiteral("待上传列表"));
  pending_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pending_->setPlaceholderText(QStringLiteral("每行一个数据文件路径"));
  middle->addWidget(pending_, 1);

  auto* side = new QGridLayout;
  start_button_ = make.Button("按钮_开始上传", Q(kStartCaption), Q(kStartCaption));
  connect(start_button_, &QPushButton::clicked, this, &PinduoduoWindow::StartStopUpload);
  auto* import = make.Button("按钮_选择已生成数据", QStringLiteral("导入已生成数据文件夹"), QStringLiteral("导入已生成数据文件夹"));
  connect(import, &QPushButton::clicked, this, &PinduoduoWindow::ImportDataFolder);
  auto* paste = make.Button("按钮_粘贴地址", QStringLiteral("粘贴"), QStringLiteral("粘贴"));
  connect(paste, &QPushButton::clicked, this, &PinduoduoWindow::PasteAddresses);
  auto* clear = make.Button("按钮_清空地址", QStringLiteral("清空网址"), QStringLiteral("清空网址"));
  connect(clear, &QPushButton::clicked, this, &PinduoduoWindow::ClearAddresses);

  auto* state = make.Combo("组合框_大象商品上传位置", {"出售中", "仓库中"}, 0, QStringLiteral("上传方式"));
  auto* state_label = make.Label("标签_上传方式", QStringLiteral("上传方式"), state);

  // The scheduled start: hour, minute and second of the day the run begins.
  auto* scheduled = make.Check("选择框_上传定时任务", QStringLiteral("定时开始任务"));
  auto numbers = [](int count) {
    QStringList items;
    for (int i = 0; i < count; ++i) items.push_back(QString::number(i));
    return items;
  };
  auto* time_row = new QHBoxLayout;
  time_row->addWidget(make.Combo("组合框_上传定时小时", numbers(24), 0, QStringLiteral("定时小时")));
  time_row->addWidget(make.Text(QStringLiteral("时")));
  time_row->addWidget(make.Combo("组合框_上传定时分钟", numbers(60), 0, QStringLiteral("定时分钟")));
  time_row->addWidget(make.Text(QStringLiteral("分")));
  time_row->addWidget(make.Combo("组合框_上传定时秒", numbers(60), 0, QStringLiteral("定时秒")));
  time_row->addWidget(make.Text(QStringLiteral("秒")));
  countdown_ = make.Label("标签_上传倒计时", Q(kCountdownIdle));
  countdown_->hide();

  side->addWidget(start_button_, 0, 0);
  side->addWidget(import, 0, 1);
  side->addWidget(paste, 1, 0);
  side->addWidget(clear, 1, 1);
  side->addWidget(state_label, 2, 0);
  side->addWidget(state, 2, 1);
  side->addWidget(scheduled, 3, 0, 1, 2);
  side->addLayout(time_row, 4, 0, 1, 2);
  side->addWidget(countdown_, 5, 0, 1, 2);
  side->setRowStretch(6, 1);
  middle->addLayout(side);
  layout->addLayout(middle, 1);

  progress_ = new ProgressTableModel(this);
  progress_view_ = Named(new QTableView(tab), "超级列表框7", controls_, QStringLiteral("上传进度"));
  progress_view_->setModel(progress_);
  progress_view_->verticalHeader()->hide();
  progress_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  progress_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  progress_view_->setWordWrap(false);
  progress_view_->horizontalHeader()->setStretchLastSection(true);
  // Uniform rows: the view never measures each row, so long runs stay cheap.
  progress_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  layout->addWidget(progress_view_, 2);
  return tab;
}

QWidget* PinduoduoWindow::BuildBasicPage() {
  auto* page = Named(new QWidget, "子夹_基础操作", controls_, QStringLiteral("基础操作"));
  Factory make(page, controls_);
  auto* grid = new QGridLayout(page);

  auto* price_row = new QHBoxLayout;
  price_row->addWidget(make.Check("选择框大象价格处理", QStringLiteral("价格处理"), true));
  price_row->addWidget(make.Combo("组合框大象改价方式", {"加", "减", "乘", "除"}, 2, QStringLiteral("改价方式")));
  price_row->addWidget(make.Number("编辑框大象价格修改幅度", QStringLiteral("1"), QStringLiteral("价格修改幅度")));
  price_row->addWidget(make.Combo("组合框大象小数位处理", {"不改变小数", "四舍五入取整", "小数改成0.88"}, 0,
                                  QStringLiteral("小数位处理")));
  auto* extra = make.Number("编辑框大象额外增加价格", QString(), QStringLiteral("额外增加价格"));
  price_row->addWidget(make.Label("标签_额外增加价格", QStringLiteral("加"), extra));
  price_row->addWidget(extra);
  price_row->addStretch(1);
  grid->addLayout(price_row, 0, 0, 1, 6);

  auto labelled = [&](int column, const char* label_name, const QString& text, const char* edit_name,
                      const QString& value) {
    auto* edit = make.Edit(edit_name, value, text);
    grid->addWidget(make.Label(label_name, text, edit), 1, column);
    grid->addWidget(edit, 1, column + 1);
  };
  labelled(0, "标签_库存批量增加", QStringLiteral("库存批量增加"), "编辑框_数据上传_库存批量增加", QStringLiteral("0"));
  labelled(2, "标签_标题前缀", QStringLiteral("标题前缀"), "编辑框大象发布标题前缀", QString());
  labelled(4, "标签_标题后缀", QStringLiteral("标题后缀"), "编辑框大象发布标题后缀", QString());

  auto* delay_row = new QHBoxLayout;
  auto* delay = make.Number("编辑框大象发布_上传延迟", QStringLiteral("2"), QStringLiteral("上传延迟"));
  delay_row->addWidget(make.Label("标签_上传延迟", QStringLiteral("上传延迟"), delay));
  delay_row->addWidget(delay);
  delay_row->addWidget(make.Label("标签_上传延迟秒", QStringLiteral("秒")));
  delay_row->addStretch(1);
  grid->addLayout(delay_row, 2, 0, 1, 2);
  grid->addWidget(make.Check("选择框_上传列表中删除", QStringLiteral("上传过的商品,从待上传列表中删除")), 2, 2, 1, 2);
  grid->addWidget(make.Check("选择框_数据上传_精细化上传1", QStringLiteral("偏远地区包邮")), 2, 4, 1, 2);

  auto* marker = make.Edit("编辑框15", QStringLiteral("$$"), QStringLiteral("自定义标题分隔符"));
  marker->setReadOnly(true);
  marker->setMaximumWidth(marker->fontMetrics().horizontalAdvance(QStringLiteral("$$$$$$")) + 12);
  auto* help = make.Label("标签_自定义标题说明", Q(kCustomTitleHelp), marker);
  help->setWordWrap(true);
  grid->addWidget(help, 3, 0, 1, 5);
  grid->addWidget(marker, 3, 5);
  grid->setRowStretch(4, 1);
  return page;
}

QWidget* PinduoduoWindow::BuildFilterPage() {
  auto* page = Named(new QWidget, "子夹_数据过滤", controls_, QStringLiteral("数据过滤"));
  Factory make(page, controls_);
  auto* grid = new QGridLayout(page);
  auto list_row = [&](int row, const char* check_name, const QString& caption, const char* button_name,
                      std::string_view list) {
    grid->addWidget(make.Check(check_name, caption), row, 0);
    auto* button = make.Button(button_name, QStringLiteral("设置"), QStringLiteral("设置") + caption);
    connect(button, &QPushButton::clicked, this, [this, list] { options_.open_keyword_editor(this, list); });
    grid->addWidget(button, row, 1);
  };

  grid->addWidget(make.Check("选择框_过滤本地重复商品", QStringLiteral("过滤重复上传商品")), 0, 0, 1, 2);
  list_row(1, "选择框标题清除词", QStringLiteral("标题清除词"), "按钮大象发布清除词", keywords::kTitleClearList);
  list_row(2, "选择框过滤品牌词", QStringLiteral("过滤品牌"), "按钮设置品牌过滤关键词", keywords::kBrandFilterList);
  list_row(3, "选择框过滤卖家名字", QStringLiteral("过滤卖家名字"), "按钮设置品牌过滤关键词1", keywords::kSellerNameList);
  list_row(4, "选择框过滤标题关键词", QStringLiteral("过滤标题关键词"), "按钮设置标题过滤关键词",
           keywords::kTitleFilterList);

  auto* range = new QHBoxLayout;
  range->addWidget(make.Check("选择框大象总店价格范围", QStringLiteral("上传价格范围")));
  range->addWidget(make.Number("编辑框大象总店最低价", QStringLiteral("0"), QStringLiteral("上传价格范围最低价")));
  range->addWidget(make.Text(QStringLiteral("-")));
  range->addWidget(make.Number("编辑框大象总店最高价", QStringLiteral("9999"), QStringLiteral("上传价格范围最高价")));
  range->addStretch(1);
  grid->addLayout(range, 0, 2);
  auto limit_row = [&](int row, const char* check_name, const QString& caption, const char* edit_name,
                       const QString& value) {
    auto* line = new QHBoxLayout;
    line->addWidget(make.Check(check_name, caption));
    line->addWidget(make.Number(edit_name, value, caption));
    line->addStretch(1);
    grid->addLayout(line, row, 2);
  };
  limit_row(1, "选择框大象过滤标题字数", QStringLiteral("过滤标题字数小于"), "编辑框大象过滤标题字数", QStringLiteral("10"));
  limit_row(2, "选择框大象发布过滤详情图数量", QStringLiteral("过滤详情图数量小于(图片设置删除后)"),
            "编辑框大象发布过滤详情图数量", QStringLiteral("1"));
  limit_row(3, "选择框大象发布过滤主图数量", QStringLiteral("过滤主图数量小于"), "编辑框大象发布过滤主图数量",
            QStringLiteral("1"));
  grid->addWidget(make.Check("选择框大象发布过滤颜色图数量", QStringLiteral("过滤无颜色图商品")), 4, 2);
  auto* more = new QHBoxLayout;
  more->addWidget(make.Check("选择框大象发布过滤3C产品", QStringLiteral("不复制3C产品")));
  more->addWidget(make.Check("选择框大象发布去除标题品牌词", QStringLiteral("去除标题品牌词")));
  more->addStretch(1);
  grid->addLayout(more, 5, 2);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(6, 1);
  return page;
}

QWidget* PinduoduoWindow::BuildPicturePage() {
  auto* page = Named(new QWidget, "子夹_图片设置", controls_, QStringLiteral("图片设置"));
  Factory make(page, controls_);
  auto* grid = new QGridLayout(page);
  auto row = [&](int at, std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    for (QWidget* w : widgets) line->addWidget(w);
    line->addStretch(1);
    grid->addLayout(line, at, 0);
  };

  auto* main_choice = make.Combo("组合框大象发布淘宝主图设置",
                                 {"第一张做主图", "第二张做主图", "第三张做主图", "第四张做主图", "第五张做主图", "随机排序"},
                                 0, QStringLiteral("主图设置"));
  row(0, {make.Label("标签_主图设置", QStringLiteral("主图设置"), main_choice), main_choice,
          make.Check("选择框大象删除第一张主图", QStringLiteral("删除第一张主图"))});
  auto* limit = make.Number("编辑框大象详情图下载数量", QStringLiteral("2"), QStringLiteral("详情图设置,只下载前几张图片"));
  row(1, {make.Label("标签_详情图设置", QStringLiteral("详情图设置,只下载前"), limit), limit,
          make.Text(QStringLiteral("张图片")), make.Check("选择框大象发布详情图随机排序", QStringLiteral("详情图随机排序"))});
  auto* main_target = make.Number("编辑框大象发布_主图补充数量", QStringLiteral("5"), QStringLiteral("主图补充到"));
  row(2, {make.Check("选择框_上传_补充图片", QStringLiteral("补充图片，")),
          make.Label("标签_主图补充到", QStringLiteral("主图补充到"), main_target), main_target,
          make.Text(QStringLiteral("张,原则")),
          make.Combo("组合框_数据上传主图补充原则", {"不补充", "主图增加顺序(颜色图→详情图)", "主图增加顺序(详情图→颜色图)"},
                     1, QStringLiteral("主图补充原则"))});
  auto* detail_target = make.Number("编辑框大象发布_详情图补充数量", QStringLiteral("5"), QStringLiteral("详情图补充到"));
  row(3, {make.Label("标签_详情图补充到", QStringLiteral("，详情图补充到"), detail_target), detail_target,
          make.Text(QStringLiteral("张,原则")),
          make.Combo("组合框_数据上传主图补充原则1",
                     {"不补充", "详情图增加顺序(主图→颜色图)", "详情图增加顺序(颜色图→主图)"}, 1,
                     QStringLiteral("详情图补充原则"))});

  // The picture-processing switches are kept with the window. Their "设置"
  // buttons have no settings window behind them (a click would only note a
  // list name nothing reads), so they say so instead of doing nothing.
  auto* processing = new QHBoxLayout;
  auto processing_pair = [&](const char* check_name, const QString& caption, const char* button_name) {
    processing->addWidget(make.Check(check_name, caption));
    processing->addWidget(Unavailable(make.Button(button_name, QStringLiteral("设置"), QStringLiteral("设置") + caption)));
  };
  processing_pair("选择框_上传_主图处理", QStringLiteral("主图处理"), "按钮_上传_主图处理设置");
  processing_pair("选择框_上传_详情图处理", QStringLiteral("详情图处理"), "按钮_上传_详情图处理设置");
  processing_pair("选择框_上传_颜色图处理", QStringLiteral("颜色图处理"), "按钮_上传_颜色图处理设置");
  processing->addStretch(1);
  grid->addLayout(processing, 4, 0);
  grid->setRowStretch(5, 1);
  return page;
}

QWidget* PinduoduoWindow::BuildAboutPage() {
  auto* page = Named(new QWidget, "子夹_关于价格突破或拼传拼", controls_, QStringLiteral("关于价格突破或拼传拼"));
  auto* layout = new QVBoxLayout(page);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* text = Named(new QLabel(Q(kAboutText)), "标签_价格突破说明", controls_, QStringLiteral("关于价格突破或拼传拼"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  scroll->setWidget(text);
  layout->addWidget(scroll);
  return page;
}

// Every rule control keeps the snapshot current, so the run sees a change at its
// next product without ever reading a widget.
void PinduoduoWindow::WatchControls() {
  for (QWidget* widget : controls_) {
    if (auto* check = qobject_cast<QCheckBox*>(widget))
      connect(check, &QCheckBox::toggled, this, &PinduoduoWindow::UpdateSnapshot);
    else if (auto* line = qobject_cast<QLineEdit*>(widget))
      connect(line, &QLineEdit::textChanged, this, &PinduoduoWindow::UpdateSnapshot);
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
      connect(combo, &QComboBox::currentTextChanged, this, &PinduoduoWindow::UpdateSnapshot);
  }
}

ListingRules PinduoduoWindow::ReadRules() const {
  auto checked = [this](const char* name) {
    auto* c = Control<QCheckBox>(name);
    return c != nullptr && c->isChecked();
  };
  auto text = [this](const char* name) {
    auto* e = Control<QLineEdit>(name);
    return e != nullptr ? e->text().toStdString() : std::string();
  };
  auto index = [this](const char* name) {
    auto* c = Control<QComboBox>(name);
    return c != nullptr ? c->currentIndex() : -1;
  };
  auto whole = [&](const char* name) { return static_cast<int>(ReadWholeNumber(text(name))); };

  ListingRules r;
  r.price_kind = static_cast<PriceKind>(index("组合框大象改价方式"));
  r.amount = ReadNumber(text("编辑框大象价格修改幅度"));
  r.decimals_mode = static_cast<DecimalsMode>(index("组合框大象小数位处理"));
  r.extra = ReadNumber(text("编辑框大象额外增加价格"));
  r.stock_increase = ReadWholeNumber(text("编辑框_数据上传_库存批量增加"));
  r.title_prefix = text("编辑框大象发布标题前缀");
  r.title_suffix = text("编辑框大象发布标题后缀");

  r.filter_duplicates = checked("选择框_过滤本地重复商品");
  r.filter_clean_words = checked("选择框标题清除词");
  r.filter_brands = checked("选择框过滤品牌词");
  r.filter_sellers = checked("选择框过滤卖家名字");
  r.filter_title_keywords = checked("选择框过滤标题关键词");
  // The help label invites "path$$title" lines, and a seller who ticks the
  // clean words expects them gone from the title that is uploaded.
  r.custom_titles = true;
  r.clean_words_in_title = r.filter_clean_words;
  r.price_range = checked("选择框大象总店价格范围");
  r.min_price = ReadNumber(text("编辑框大象总店最低价"));
  r.max_price = ReadNumber(text("编辑框大象总店最高价"));
  r.min_title_length_on = checked("选择框大象过滤标题字数");
  r.min_title_length = whole("编辑框大象过滤标题字数");
  r.min_detail_pictures_on = checked("选择框大象发布过滤详情图数量");
  r.min_detail_pictures = whole("编辑框大象发布过滤详情图数量");
  r.min_main_pictures_on = checked("选择框大象发布过滤主图数量");
  r.min_main_pictures = whole("编辑框大象发布过滤主图数量");
  r.skip_without_colour_pictures = checked("选择框大象发布过滤颜色图数量");
  r.skip_3c = checked("选择框大象发布过滤3C产品");
  r.remove_brand_from_title = checked("选择框大象发布去除标题品牌词");

  r.main_choice = index("组合框大象发布淘宝主图设置");
  if (r.main_choice < 0) r.main_choice = 0;
  r.delete_first_main = checked("选择框大象删除第一张主图");
  r.detail_limit = whole("编辑框大象详情图下载数量");
  r.detail_shuffle = checked("选择框大象发布详情图随机排序");
  r.supplement = checked("选择框_上传_补充图片");
  r.main_target = whole("编辑框大象发布_主图补充数量");
  r.main_supplement_rule = static_cast<MainSupplementRule>(index("组合框_数据上传主图补充原则"));
  r.detail_target = whole("编辑框大象发布_详情图补充数量");
  r.detail_supplement_rule = static_cast<DetailSupplementRule>(index("组合框_数据上传主图补充原则1"));
  return r;
}

void PinduoduoWindow::UpdateSnapshot() {
  UploadSettings s;
  s.rules = ReadRules();
  auto* state = Control<QComboBox>("组合框_大象商品上传位置");
  s.listing_state_index = state != nullptr ? state->currentIndex() : 0;
  auto* scheduled = Control<QCheckBox>("选择框_上传定时任务");
  s.scheduled = scheduled != nullptr && scheduled->isChecked();
  auto time_part = [this](const char* name) {
    auto* c = Control<QComboBox>(name);
    if (c == nullptr || c->currentIndex() < 0) return -1;
    return static_cast<int>(ReadWholeNumber(c->currentText().toStdString()));
  };
  s.hour = time_part("组合框_上传定时小时");
  s.minute = time_part("组合框_上传定时分钟");
  s.second = time_part("组合框_上传定时秒");
  if (auto* delay = Control<QLineEdit>("编辑框大象发布_上传延迟")) s.delay_seconds = ReadNumber(delay->text().toStdString());
  auto* remove = Control<QCheckBox>("选择框_上传列表中删除");
  s.remove_uploaded = remove != nullptr && remove->isChecked();
  snapshot_->Set(std::move(s));
}

void PinduoduoWindow::SetPriceControlsEnabled(bool enabled) {
  for (const char* name : kPriceControls)
    if (QWidget* w = controls_.value(QString::fromUtf8(name))) w->setEnabled(enabled);
}

// ---------------------------------------------------------------- actions

void PinduoduoWindow::StartStopUpload() {
  if (run_active_) {
    run_thread_.request_stop();
    EndRun();
    return;
  }
  const std::string cookie = browser_ != nullptr ? browser_->CookieText() : std::string();
  QString pending = pending_->toPlainText();
  pending.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  std::string pending_text = pending.toStdString();

  if (!PriceRuleWithinLimit(ReadRules())) {
    Control<QLineEdit>("编辑框大象价格修改幅度")->setText(Q(kCorrectedAmountText));
    Control<QComboBox>("组合框大象改价方式")->setCurrentIndex(static_cast<int>(PriceKind::Multiply));
    Control<QLineEdit>("编辑框大象额外增加价格")->setText(Q(kCorrectedExtraText));
    Control<QComboBox>("组合框大象小数位处理")->setCurrentIndex(static_cast<int>(DecimalsMode::Keep));
    options_.message(this, Q(kPriceGuardMessage));
  }

  const std::vector<std::string> lines = platform::SplitLines(pending_text);
  if (lines.empty()) return;  // nothing to upload: no run, no message

  SetPriceControlsEnabled(false);
  options_.ensure_source_login(lines.front());
  start_button_->setText(Q(kStopCaption));
  start_button_->setAccessibleName(Q(kStopCaption));
  run_active_ = true;
  ++run_generation_;
  progress_->Clear();
  UpdateSnapshot();

  auto reporter = std::make_shared<Reporter>(reports_, run_generation_);
  UploadRunOptions run_options{
      .pending_text = std::move(pending_text),
      .store_cookie = cookie,
      .settings = [snapshot = snapshot_] { return snapshot->Get(); },
      .observer = reporter.get(),
      .config_root = options_.config_root,
      .data_folder = options_.data_folder,
      .clock = options_.clock,
      .stop = {},
  };
  run_thread_ = std::jthread([run = options_.run, o = std::move(run_options), reporter](std::stop_token stop) mutable {
    o.stop = stop;
    try {
      run(o);
    } catch (...) {
      // A run that fails on its way out still ends like any other run.
      reporter->Finished();
    }
  });
}

void PinduoduoWindow::EndRun() {
  if (!run_active_) return;
  run_active_ = false;
  ++run_generation_;  // whatever the old run still reports is no longer shown
  if (run_thread_.joinable()) stopping_runs_.push_back(std::move(run_thread_));
  start_button_->setText(Q(kStartCaption));
  start_button_->setAccessibleName(Q(kStartCaption));
  countdown_->setText(Q(kCountdownIdle));
  countdown_->hide();
  SetPriceControlsEnabled(true);
  emit uploadFinished();
}

void PinduoduoWindow::DrainReports() {
  std::deque<std::pair<int, Report>>& backlog = reports_->backlog;
  {
    std::lock_guard lock(reports_->mutex);
    for (auto& report : reports_->pending) backlog.push_back(std::move(report));
    reports_->pending.clear();
  }
  // Rows not yet in the model: a row's first cells go into it before it is
  // shown, so a burst of short rows costs one insertion and no cell updates.
  std::vector<ProgressTableModel::Row> added;
  auto flush = [&] {
    if (added.empty()) return;
    progress_->AppendRows(std::move(added));
    added.clear();
    progress_view_->scrollToBottom();
  };
  QElapsedTimer budget;
  budget.start();
  std::size_t handled = 0;
  while (!backlog.empty()) {
    // A run that reports faster than the window can show must not hold the
    // window thread: after a few milliseconds the rest waits for the next turn.
    if ((++handled % 256) == 0 && budget.elapsed() >= kDrainBudgetMs) break;
    auto [generation, report] = std::move(backlog.front());
    backlog.pop_front();
    if (generation != run_generation_ || !run_active_) continue;
    switch (report.kind) {
      case Report::Kind::Add: {
        ProgressTableModel::Row row;
        row[static_cast<std::size_t>(ProgressColumn::Number)] = QString::number(report.row);
        row[static_cast<std::size_t>(ProgressColumn::Address)] = report.text;
        added.push_back(std::move(row));
        break;
      }
      case Report::Kind::Clear:
        added.clear();
        progress_->Clear();
        break;
      case Report::Kind::Cell: {
        const int pending_index = report.row - progress_->rowCount() - 1;
        if (pending_index >= 0 && pending_index < static_cast<int>(added.size())) {
          added[static_cast<std::size_t>(pending_index)][static_cast<std::size_t>(report.column)] = report.text;
          break;
        }
        flush();
        progress_->SetCell(report.row, report.column, report.text);
        break;
      }
      case Report::Kind::Countdown:
        countdown_->setText(report.text);
        countdown_->setAccessibleName(report.text);
        countdown_->setVisible(report.text != Q(kCountdownIdle));
        break;
      case Report::Kind::Uploaded:
        if (auto* remove = Control<QCheckBox>("选择框_上传列表中删除"); remove != nullptr && remove->isChecked())
          RemovePendingLine(report.text);
        break;
      case Report::Kind::Finished:
        flush();
        // The run has said its last word and only returns now: joined here, a
        // window left open all day keeps no thread per finished run.
        if (run_thread_.joinable()) run_thread_.join();
        EndRun();
        break;
    }
  }
  flush();
  if (!backlog.empty()) QMetaObject::invokeMethod(this, [this] { DrainReports(); }, Qt::QueuedConnection);
}

void PinduoduoWindow::RemovePendingLine(const QString& line) {
  QString wanted = line;
  if (wanted.endsWith(QLatin1Char('\r'))) wanted.chop(1);
  for (QTextBlock block = pending_->document()->begin(); block.isValid(); block = block.next()) {
    if (block.text() != wanted) continue;
    // The line goes with one of its line breaks: the one after it, or for the
    // last line the one before it.
    QTextCursor cursor(pending_->document());
    const int end = block.position() + block.length() - 1;
    if (block.next().isValid()) {
      cursor.setPosition(block.position());
      cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else if (block.previous().isValid()) {
      cursor.setPosition(block.position() - 1);
      cursor.setPosition(end, QTextCursor::KeepAnchor);
    } else {
      cursor.setPosition(block.position());
      cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    return;
  }
}

void PinduoduoWindow::ImportDataFolder() {
  const QString folder = options_.choose_folder(this);
  if (folder.isEmpty()) return;
  QString text = QString::fromStdString(pinduoduo::ImportDataFolder(folder.toStdString()));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  pending_->setPlainText(text);
}

void PinduoduoWindow::PasteAddresses() {
  QString clip = QApplication::clipboard()->text();
  clip.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  clip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines;
  for (const QString& line : clip.split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) lines.push_back(line);
  if (lines.isEmpty()) return;
  QString text = pending_->toPlainText();
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  text += lines.join(QLatin1Char('\n'));
  text += QLatin1Char('\n');
  pending_->setPlainText(text);
  pending_->moveCursor(QTextCursor::End);
}

void PinduoduoWindow::ClearAddresses() { pending_->clear(); }

}  // namespace qorvalin::pinduoduo
