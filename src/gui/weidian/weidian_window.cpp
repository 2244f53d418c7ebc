/*
 * Builds the store window: an outer tab holding an inner tab with three pages, for the login
 * browser, a button that launches an upload tool, and a picture-library clean-up. Group refresh
 * and clean-up each run on their own thread through a separate run bridge, `refresh_` and
 * `cleanup_`. The run lambda hands a reports object to the work call, and that object posts
 * results into window fields such as `listed_groups_`, `cleanup_end_` and the progress label. The
 * finish lambda then reads those fields on the window thread. Before either run starts, the
 * browser's cookie text is copied into `cookie_`, and the run reads it only through a pointer.
 */
#include "gui/weidian/weidian_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "gui/browser/store_browser.h"
#include "platform/shell_open.h"
#include "web/endpoints.h"
#include "weidian/picture_cleanup.h"

namespace qorvalin::weidian {

namespace {

using gui::Q;

}  // namespace

namespace {

// The runs report on their own threads; the bridge carries each report to the
// window thread and drops it there when it belongs to a run the seller stopped.
class CleanupReports : public CleanupObserver {
 public:
  // The label and the end text belong to the window; this object lives only inside the run lambda,
  // so it posts to them and never touches them from the run's thread.
  CleanupReports(const gui::RunBridge::Context& run, QLabel* progress, QString* end_text)
      : run_(run), progress_(progress), end_text_(end_text) {}
  // The label is converted to a QString on the run's thread, so the posted closure owns its text
  // after the run's string has gone.
  void Progress(std::string_view label) override {
    run_.Post([progress = progress_, text = Q(label)] { gui::SetStatus(progress, text); });
  }
  void Finished(std::string_view label) override {
    // Shown when the bridge ends the run, after every progress report.
    run_.Post([end = end_text_, text = Q(label)] { *end = text; });
  }

 private:
  gui::RunBridge::Context run_;
  QLabel* progress_;
  QString* end_text_;
};

// Collects the group names a refresh lists; the window thread replaces `listed_groups_` as a
// whole, and the finish lambda later shows it through ShowGroups.
class GroupReports : public GroupRefreshObserver {
 public:
  GroupReports(const gui::RunBridge::Context& run, QStringList* groups) : run_(run), groups_(groups) {}
  // The whole list is converted on the run's thread and captured by value, so only a finished
  // QStringList crosses to the window thread.
  void GroupsListed(const std::vector<std::string>& items) override {
    QStringList list;
    for (const std::string& item : items) list << QString::fromStdString(item);
    run_.Post([groups = groups_, list] { *groups = list; });
  }

 private:
  gui::RunBridge::Context run_;
  QStringList* groups_;
};

}  // namespace

WeidianWindow::WeidianWindow(WeidianWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options)) {
  // A default shell opener is installed when the caller supplies none, so OpenUploadTool and
  // OpenMediaCentre can call it without a check.
  if (!options_.open_with_shell) options_.open_with_shell = [](const std::string& t) { platform::OpenWithShell(t); };
  setObjectName(QStringLiteral("WeidianWindow"));
  setWindowTitle(QStringLiteral("微店"));
  resize(1000, 720);
  BuildControls();
}

// The bridges stop their runs and join them as they go; every request takes
// the stop token, so that ends within moments.
WeidianWindow::~WeidianWindow() = default;

void WeidianWindow::BuildControls() {
  auto* outer = new QTabWidget(this);
  outer->setObjectName(QStringLiteral("选择夹_店铺管理"));
  outer->setAccessibleName(QStringLiteral("店铺管理"));
  auto* window_layout = new QVBoxLayout(this);
  window_layout->addWidget(outer);

  auto* manage_page = new QWidget(outer);
  outer->addTab(manage_page, QStringLiteral("店铺管理"));
  auto* inner = new QTabWidget(manage_page);
  inner->setObjectName(QStringLiteral("选择夹_微店"));
  inner->setAccessibleName(QStringLiteral("微店"));
  auto* manage_layout = new QVBoxLayout(manage_page);
  manage_layout->addWidget(inner);

  // "微店登录": the button above the browser that fills the tab.
  auto* login_page = new QWidget(inner);
  inner->addTab(login_page, QStringLiteral("微店登录"));
  auto* login_button = gui::ControlFactory(login_page).Button("按钮_登录网页", QStringLiteral("载入登录页面"));
  browser_ = new gui::StoreBrowser(options_.folders.browser_cache_folder, QStringLiteral("weidian"), login_page);
  browser_->setObjectName(QStringLiteral("浏览框_微店登录"));
  browser_->setAccessibleName(QStringLiteral("微店登录网页"));
  auto* login_layout = new QVBoxLayout(login_page);
  auto* login_row = new QHBoxLayout();
  login_row->addWidget(login_button);
  login_row->addStretch(1);
  login_layout->addLayout(login_row);
  login_layout->addWidget(browser_, 1);
  connect(login_button, &QPushButton::clicked, this, &WeidianWindow::LoadLoginPage);

  // "商品上传": one large button in the middle.
  auto* upload_page = new QWidget(inner);
  inner->addTab(upload_page, QStringLiteral("商品上传"));
  auto* upload_button = gui::ControlFactory(upload_page).Button("按钮_微店上传", QStringLiteral("点我打开微店上传窗口"));
  upload_button->setMinimumSize(360, 120);
  QFont big = upload_button->font();
  big.setPointSize(big.pointSize() + 8);
  upload_button->setFont(big);
  auto* upload_layout = new QGridLayout(upload_page);
  upload_layout->addWidget(upload_button, 0, 0, Qt::AlignCenter);
  connect(upload_button, &QPushButton::clicked, this, &WeidianWindow::OpenUploadTool);

  // "店铺操作": the picture-library clean-up.
  auto* tools_page = new QWidget(inner);
  inner->addTab(tools_page, QStringLiteral("店铺操作"));
  auto* box = new QGroupBox(QStringLiteral("素材中心图片清理"), tools_page);
  box->setObjectName(QStringLiteral("分组框_素材中心图片清理"));
  box->setAccessibleName(box->title());
  const gui::ControlFactory make(box);
  auto* group_label = make.Label("标签_分组选择", QStringLiteral("分组选择"));
  groups_ = new QComboBox(box);
  groups_->setObjectName(QStringLiteral("组合框_图片分组"));
  groups_->setAccessibleName(group_label->text());
  groups_->setMinimumWidth(220);
  // Until a refresh replaces them, the combo box holds only the all-groups item.
  groups_->addItem(Q(kAllGroups));
  group_label->setBuddy(groups_);
  refresh_button_ = make.Button("按钮_刷新图片分类", QStringLiteral("刷新分组"));
  auto* media_button = make.Button("按钮_打开素材中心", QStringLiteral("打开素材中心"));
  auto* pages_label = make.Label("标签_删除页数", QStringLiteral("删除页数(每页100条)"));
  // The page count starts at "100" and is parsed only when a clean-up starts.
  pages_ = new QLineEdit(QStringLiteral("100"), box);
  pages_->setObjectName(QStringLiteral("编辑框_图片删除页数"));
  pages_->setAccessibleName(pages_label->text());
  pages_label->setBuddy(pages_);
  cleanup_button_ = make.Button("按钮_删除图片开始", QStringLiteral("开始删除"));
  progress_ = make.Label("透明标签_图片删除进度", QStringLiteral("删除进度."));
  gui::MakeStatusLabel(progress_);
  progress_->setWordWrap(true);

  auto* grid = new QGridLayout(box);
  grid->addWidget(group_label, 0, 0);
  grid->addWidget(groups_, 0, 1);
  grid->addWidget(refresh_button_, 0, 2);
  grid->addWidget(media_button, 0, 3);
  grid->addWidget(pages_label, 1, 0);
  grid->addWidget(pages_, 1, 1);
  grid->addWidget(cleanup_button_, 1, 2);
  // The progress text spans all four control columns, and the stretch on column 4 keeps the
  // controls packed to the left.
  grid->addWidget(progress_, 2, 0, 1, 4);
  grid->setColumnStretch(4, 1);
  auto* tools_layout = new QVBoxLayout(tools_page);
  tools_layout->addWidget(box);
  tools_layout->addStretch(1);

  connect(refresh_button_, &QPushButton::clicked, this, &WeidianWindow::RefreshGroups);
  connect(media_button, &QPushButton::clicked, this, &WeidianWindow::OpenMediaCentre);
  connect(cleanup_button_, &QPushButton::clicked, this, &WeidianWindow::StartStopCleanup);
}

void WeidianWindow::LoadLoginPage() {
  browser_->Load(QUrl(QString::fromStdString(WeidianLoginAddress(web::GetEndpoints()))));
}

void WeidianWindow::OpenUploadTool() {
  const std::filesystem::path tool = options_.folders.config_root / "wenlo.exe";
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be checked is treated the same
  // as a missing tool.
  if (!std::filesystem::exists(tool, error)) {
    // The shell would do nothing at all; the seller needs to know which file is missing.
    Notify(QStringLiteral("提示_未找到上传工具"), Q(kUploadToolMissing) + QString::fromStdString(tool.string()));
    return;
  }
  options_.open_with_shell(tool.string());
}

void WeidianWindow::OpenMediaCentre() { options_.open_with_shell(MediaCentreAddress(web::GetEndpoints())); }

void WeidianWindow::RefreshGroups() {
  // The button stays disabled until ShowGroups enables it again, so no second refresh can start
  // while one is in progress.
  refresh_button_->setEnabled(false);
  // The cookie is taken on the window thread before the start, because the run reads `cookie_` and
  // never the browser.
  cookie_.Set(browser_->CookieText());
  // Cleared so that names from an earlier refresh are not shown again when this run reports no
  // list.
  listed_groups_.clear();
  refresh_.Start(
      [this](const gui::RunBridge::Context& run) {
        GroupReports reports(run, &listed_groups_);
        GroupRefreshRun({.cookie = &cookie_, .observer = &reports, .stop = run.stop()});
      },
      [this] { ShowGroups(listed_groups_); });
}

// Replaces every item, including the all-groups entry added at build time, with what the run
// listed, then selects the first item.
void WeidianWindow::ShowGroups(const QStringList& items) {
  groups_->clear();
  groups_->addItems(items);
  groups_->setCurrentIndex(0);
  refresh_button_->setEnabled(true);
  emit groupsRefreshed();
}

// One button both starts and stops: while a clean-up is running a click stops it, otherwise it
// validates the count and asks for confirmation.
void WeidianWindow::StartStopCleanup() {
  if (cleanup_.Running()) {
    StopCleanup();
    return;
  }
  const long long pages = PageCountOf(pages_->text().toStdString());
  // Any count that PageCountOf gives as zero or below is refused before the question is asked.
  if (pages <= 0) {
    gui::SetStatus(progress_, Q(kPagesMissing));
    return;
  }
  // A deletion cannot be undone: ask once, then start.
  auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("微店"), Q(ConfirmQuestion(pages)),
                                   QMessageBox::Yes | QMessageBox::No, this);
  question->setObjectName(QStringLiteral("确认_删除图片"));
  question->setDefaultButton(QMessageBox::No);
  question->setAttribute(Qt::WA_DeleteOnClose);
  connect(question, &QMessageBox::finished, this, [this, pages](int result) {
    // Running is checked again because the window stays usable while the box is open, and a run
    // could have started from another confirmation in the meantime.
    if (result == QMessageBox::Yes && !cleanup_.Running()) StartCleanup(pages);
  });
  question->open();
}

void WeidianWindow::StartCleanup(long long pages) {
  gui::SetCaption(cleanup_button_, Q(kStopCaption));
  cookie_.Set(browser_->CookieText());
  // Emptied so the finish lambda falls back to the idle text unless this run reports Finished.
  cleanup_end_.clear();
  cleanup_.Start(
      [this, pages, item = groups_->currentText().toStdString()](const gui::RunBridge::Context& run) {
        CleanupReports reports(run, progress_, &cleanup_end_);
        PictureCleanupRun(
            {.pages = pages, .group_item = item, .cookie = &cookie_, .observer = &reports, .stop = run.stop()});
      },
      [this] {
        gui::SetCaption(cleanup_button_, Q(kStartCaption));
        // A stop shows the idle text; a run that ended by itself says how.
        gui::SetStatus(progress_, cleanup_stopped_ || cleanup_end_.isEmpty() ? Q(kProgressIdle) : cleanup_end_);
        if (!cleanup_stopped_) emit cleanupFinished();
        // Reset here so that the next run starts as not stopped, whichever way this run ended.
        cleanup_stopped_ = false;
      });
}

void WeidianWindow::StopCleanup() {
  // The flag is set before Stop so that the finish lambda, which runs after the run ends, sees
  // that a stop was asked for.
  cleanup_stopped_ = true;
  cleanup_.Stop();
}

void WeidianWindow::Notify(const QString& name, const QString& text) {
  // The warning box is non-modal and deletes itself on close; the name lets the caller tell one
  // notice apart from another.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("微店"), text, QMessageBox::Ok, this);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void WeidianWindow::closeEvent(QCloseEvent* event) {
  // A clean-up nobody can see any more must not go on deleting.
  if (cleanup_.Running()) StopCleanup();
  QWidget::closeEvent(event);
}

}  // namespace qorvalin::weidian
