#include "gui/launcher/main_window.h"

#include <QBuffer>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <cstdlib>

#include "appfiles/startup.h"
#include "appfiles/state_files.h"
#include "gui/common/qt_text.h"
#include "gui/launcher/loading_window.h"
#include "gui/launcher/window_shadow.h"
#include "launcher/banner_fetch.h"
#include "launcher/desktop_shortcut.h"
#include "launcher/file_version.h"
#include "launcher/update_check.h"
#include "platform/shell_open.h"
#include "sessions/keep_alive.h"
#include "sessions/login_tool.h"
#include "sessions/login_tool_feedback.h"

// The pictures live in the ui library's resources; a static library must
// register them itself.
static void InitShellResources() { Q_INIT_RESOURCE(shell); }

namespace qorvalin::launcher {

namespace {

// PNG without format detection: detection would load every image plugin
// (TIFF, WebP, ...) on the first picture, which costs more than the whole window.
QPixmap LoadPng(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

QPixmap LoadPng(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

void StyleLabel(QLabel* label, int pixel_size, bool bold, QColor text) {
  QFont font = label->font();
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, text);
  label->setPalette(palette);
}

using gui::Q;

// The visible launcher; the window adds the shadow's margin around it.
constexpr QSize kSurfaceSize(790, 519);
constexpr QPoint kSurfacePlace(50, 50);

struct LaunchButton {
  const char* name;
  QRect place;
  const char* picture;
  const char* program;
  const char* spoken;  // what the picture says
};

constexpr LaunchButton kLaunchButtons[] = {
    {"图形按钮_人工选品", {8, 96, 120, 120}, ":/shell/tool_select.png", "hasdrin.exe", "人工选品"},
    {"图形按钮_过滤", {139, 96, 120, 120}, ":/shell/tool_filter.png", "filbor.exe", "批量过滤"},
    {"图形按钮_采集其他平台", {270, 96, 120, 120}, ":/shell/tool_collect.png", "caskel.exe", "采集其他平台"},
    {"图形按钮4", {401, 96, 120, 120}, ":/shell/tool_keywords.png", "velkor.exe", "选词工具"},
    {"图形按钮_图片处理", {532, 95, 120, 120}, ":/shell/tool_pictures.png", "pindrel.exe", "图片处理"},
    {"图形按钮_下载", {664, 95, 120, 120}, ":/shell/tool_download.png", "morlek.exe", "商品下载"},
    {"图形按钮_虾皮", {8, 224, 120, 120}, ":/shell/tool_shopee.png", "sopwen.exe", "虾皮工具"},
    {"图形按钮_淘宝", {139, 224, 120, 120}, ":/shell/tool_taobao.png", "trannox.exe", "淘宝工具"},
};

// Only where the compositor alone may move windows does it get the drag; on
// X11 a move handed to the window manager outlives a release that arrives
// before the manager takes the pointer, and the window sticks to the pointer.
bool WindowSystemMovesWindows() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

QIcon ProgramIcon() {
  InitShellResources();
  return QIcon(QStringLiteral(":/shell/program_icon.png"));
}

QByteArray ProgramIconPng() {
  InitShellResources();
  QFile file(QStringLiteral(":/shell/program_icon.png"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  // Tab reaches it; a mouse click gives no focus ring.
  setFocusPolicy(Qt::TabFocus);
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
  // Space is the button's own key; Enter and Return start it as well.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (!event->isAutoRepeat()) animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void PictureButton::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

QSize PictureButton::sizeHint() const { return picture_.isNull() ? QSize(24, 24) : picture_.size(); }

void PictureButton::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(rect(), picture_);
  if (isDown() || underMouse()) {
    // Light over the picture's own shape only, so rounded tiles stay rounded.
    QPixmap overlay(picture_.size());
    overlay.fill(Qt::transparent);
    QPainter o(&overlay);
    o.drawPixmap(0, 0, picture_);
    o.setCompositionMode(QPainter::CompositionMode_SourceIn);
    o.fillRect(overlay.rect(), isDown() ? QColor(0, 0, 0, 40) : QColor(255, 255, 255, 45));
    o.end();
    p.drawPixmap(rect(), overlay);
  }
  if (hasFocus()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  InitShellResources();
  if (!options_.open_with_shell) options_.open_with_shell = [](const std::string& t) { platform::OpenWithShell(t); };
  if (!options_.fetch_picture) options_.fetch_picture = FetchBannerPicture;
  // The exit ends the process at once; only the start-up file steps still queued
  // are finished first, as they count as done before the window was usable.
  if (!options_.end_process) options_.end_process = [this] {
    file_jobs_.Flush();
    std::_Exit(0);
  };
  timer_step_running_ = std::make_shared<std::atomic<bool>>(false);

  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Mardovex"));
  setWindowIcon(ProgramIcon());

  // Step M2, the shadow, comes before the controls: whether it is drawn
  // decides the window's size and how its native window is made.
  WindowShadow::Attach(this, qRgb(0, 0, 0), 10, options_.shadow_mode);
  surface_ = new QWidget(this);
  surface_->setObjectName(QStringLiteral("LauncherSurface"));
  surface_->setFixedSize(kSurfaceSize);
  surface_->setAutoFillBackground(true);
  QPalette surface_palette = surface_->palette();
  surface_palette.setBrush(QPalette::Window, QBrush(LoadPng(QStringLiteral(":/shell/background.png"))));
  surface_->setPalette(surface_palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface_);
  setFixedSize(kSurfaceSize.grownBy(contentsMargins()));
  const int margin = WindowShadow::Of(this)->Margin();
  move(kSurfacePlace - QPoint(margin, margin));

  // The banner arrives on whichever thread ran the step; the picture is made a
  // pixmap here, on the window thread, and dropped if the window is gone.
  ads_ = std::make_unique<AdRotator>(options_.fetch_picture, [this](const std::string& png) {
    QByteArray bytes = QByteArray::fromStdString(png);
    QMetaObject::invokeMethod(this, [this, bytes] { ShowBanner(bytes); }, Qt::QueuedConnection);
  });

  BuildControls();
  RunCreationSteps();
}

MainWindow::~MainWindow() {
  first_ad_step_.request_stop();
  timer_ad_step_.request_stop();
  if (first_ad_step_.joinable()) first_ad_step_.join();
  if (timer_ad_step_.joinable()) timer_ad_step_.join();
}

void MainWindow::BuildControls() {
  QWidget* const surface = surface_;
  auto make_button = [surface](const char* name, QRect place, const char* picture, bool hand, const char* spoken) {
    auto* button = new PictureButton(surface);
    button->setObjectName(QString::fromUtf8(name));
    button->setAccessibleName(QString::fromUtf8(spoken));
    button->setGeometry(place);
    if (picture != nullptr) button->SetPicture(LoadPng(QString::fromUtf8(picture)));
    if (hand) button->setCursor(Qt::PointingHandCursor);
    return button;
  };

  for (const LaunchButton& b : kLaunchButtons) {
    auto* button = make_button(b.name, b.place, b.picture, false, b.spoken);
    const std::string program = b.program;
    connect(button, &QAbstractButton::clicked, this,
            [this, program] { OpenWithShell((options_.folders.config_root / program).string()); });
  }

  auto* weidian = make_button("图形按钮_微店", {270, 232, 120, 120}, ":/shell/tool_weidian.png", false, "微店");
  weidian->hide();
  connect(weidian, &QAbstractButton::clicked, this, &MainWindow::weidianRequested);
  auto* pinduoduo = make_button("图形按钮_拼多多", {416, 238, 120, 120}, ":/shell/tool_pinduoduo.png", false, "拼多多");
  pinduoduo->hide();
  connect(pinduoduo, &QAbstractButton::clicked, this, &MainWindow::pinduoduoRequested);

  auto* group = make_button("图形按钮_加群", {524, 9, 100, 20}, ":/shell/button_group.png", true, "加入交流群");
  group->hide();
  connect(group, &QAbstractButton::clicked, this, [this] { OpenWithShell(edition_.group_link); });
  auto* help = make_button("图形按钮8", {640, 9, 80, 20}, ":/shell/button_help.png", false, "使用帮助");
  connect(help, &QAbstractButton::clicked, this, [this] { OpenWithShell(options_.addresses.help_address); });
  // A button that can open nothing is not offered.
  help->setVisible(!options_.addresses.help_address.empty());
  auto* minimise = make_button("图形按钮_缩小", {735, 4, 24, 24}, ":/shell/button_minimise.png", true, "最小化");
  connect(minimise, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  auto* close = make_button("图形按钮1", {762, 4, 24, 24}, ":/shell/button_close.png", true, "退出");
  connect(close, &QAbstractButton::clicked, this, &MainWindow::AskExit);
  auto* banner = make_button("图形按钮_广告", {0, 414, 790, 105}, nullptr, true, "广告");
  connect(banner, &QAbstractButton::clicked, this, [this] {
    // Only the entry on show counts; before the first step there is none.
    if (auto entry = ads_->OnShow(); entry && !entry->link.empty()) OpenWithShell(entry->link);
  });

  auto* marker = new QLabel(QStringLiteral("广告"), surface);
  marker->setObjectName(QStringLiteral("标签_广告标识"));
  marker->setGeometry(750, 414, 40, 16);
  marker->setAlignment(Qt::AlignCenter);
  StyleLabel(marker, 11, false, Qt::white);
  marker->setAutoFillBackground(true);
  QPalette marker_palette = marker->palette();
  marker_palette.setColor(QPalette::Window, QColor(0, 0, 0, 90));
  marker->setPalette(marker_palette);
  marker->hide();

  auto* name = new QLabel(QStringLiteral("Qorvalin"), surface);
  name->setObjectName(QStringLiteral("透明标签_名字"));
  name->setGeometry(8, 22, 288, 40);
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StyleLabel(name, 28, true, Qt::white);
  name->setIndent(12);

  auto* tel = new QLabel(surface);
  tel->setObjectName(QStringLiteral("透明标签_tel"));
  tel->setGeometry(299, 56, 488, 32);
  tel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  tel->setIndent(10);
  StyleLabel(tel, 13, false, QColor(255, 255, 255, 225));

  auto* hidden_box = new QGroupBox(QStringLiteral("隐藏组件"), surface);
  hidden_box->setObjectName(QStringLiteral("分组框1"));
  hidden_box->setGeometry(336, 352, 248, 64);
  hidden_box->hide();
  auto* ad_timer = new QTimer(hidden_box);
  ad_timer->setObjectName(QStringLiteral("时钟_广告"));
  ad_timer->setInterval(15000);
  connect(ad_timer, &QTimer::timeout, this, [this] { StartAdStep(timer_ad_step_); });
  ad_timer->start();
  auto* call_label = new QLabel(QStringLiteral("dll调用"), hidden_box);
  call_label->setObjectName(QStringLiteral("标签_调用验证"));
  call_label->hide();

  // Marketplace sessions: the keep-alive tick runs the visits, the cookie
  // write-backs and then both heartbeat files off the window thread; the
  // login-tool feedback arrives over a local socket only this user can reach.
  const sessions::SessionFolders session_folders{.config_root = options_.folders.config_root,
                                                 .data_folder = options_.folders.data_folder,
                                                 .settings_folder = options_.folders.settings_folder};
  keep_alive_ = std::make_unique<sessions::KeepAliveRunner>(session_folders);
  sessions::ProcessSourceSession().SetFolders(session_folders);
  sessions::ProcessSourceSession().SetWaitOptions({.keep_windows_painted = true});
  auto* feedback = new sessions::LoginToolFeedbackServer(
      [](int first, int second) { sessions::ProcessSourceSession().LoginToolFeedback(first, second); }, call_label);
  feedback->Listen();  // another running copy keeps the channel: nothing to do then

  auto* keep_alive = new QTimer(this);
  keep_alive->setObjectName(QStringLiteral("时钟_本地cookie保持在线"));
  keep_alive->setInterval(sessions::kKeepAliveIntervalMs);
  connect(keep_alive, &QTimer::timeout, this, [this] {
    keep_alive_->Start([this](const sessions::KeepAliveReport&) {
      QMetaObject::invokeMethod(this, [this] { emit keepAliveTick(); }, Qt::QueuedConnection);
    });
  });
  keep_alive->start();
}

void MainWindow::RunCreationSteps() {
  // File steps go to the file queue in their order; the window goes on at once.
  const appfiles::Folders folders = options_.folders;
  file_jobs_.Post([folders] { appfiles::CopyEngine(folders); });                                   // M1
  // M2, the shadow, was attached in the constructor.
  file_jobs_.Post([data = folders.data_folder] { appfiles::WriteDataHeartbeat(data); });          // M3
  file_version_ = ReadFileVersion(options_.program_file);                               // M4
  edition_ = EditionFor(file_version_, options_.addresses);                             // M5
  file_jobs_.Post([config = folders.config_root, record = edition_.version_record] {
    appfiles::WriteRecordFile(config, record);
  });
  ApplyEdition();                                                                       // M6
  StartAdStep(first_ad_step_);                                                          // M7
  findChild<QLabel*>(QStringLiteral("透明标签_tel"))->setText(Q(edition_.contact_text));  // M8
  RunUpdateCheck();                                                                     // M9
  file_jobs_.Post([config = folders.config_root, version = file_version_] {            // M10
    appfiles::WriteVersionFile(config, version);
  });
  file_jobs_.Post([desktop = options_.desktop_folder, name = edition_.product_name,     // M11
                   program = options_.program_file,
                   icon = LauncherIcon{.file = folders.config_root / kProgramIconFile,
                                       .png = ProgramIconPng().toStdString()}] {
    CreateDesktopShortcut(desktop, name, program, icon);
  });
  file_jobs_.Post([config = folders.config_root] { appfiles::WriteConfigHeartbeat(config); });    // M12
  free_moving_ = true;                                                                  // M13
}

void MainWindow::RunUpdateCheck() {
  // The hand-over ends the process; the file steps posted before it are
  // finished first, as they ran before it.
  const UpdateCheckOptions check{
      .folders = options_.folders,
      .program_file = options_.program_file,
      .file_version = file_version_,
      .icon_address = edition_.icon_address,
      .version_address = AddressOn(options_.addresses.maker_site, "/bbh.txt"),
      .show_message = [this](const std::string& text) {
        QMessageBox::information(this, QString(), Q(text), QMessageBox::Ok);
      },
      .end_process = [this] {
        file_jobs_.Flush();
        std::fflush(nullptr);
        std::_Exit(0);
      }};
  UpdateCheckResult result;
  if (check.version_address.empty()) {
    result = CheckPublishedVersion(check);  // nothing to wait for
  } else {
    // The requests wait off the window thread, which goes on painting; a slow
    // or silent site is given up after the limit and counts as no version.
    LoadingWindow::RunBusy(
        Q(kCheckingForUpdate),
        [&check, &result](std::stop_token stop) {
          UpdateCheckOptions fetch = check;
          fetch.stop = stop;
          result = CheckPublishedVersion(fetch);
        },
        std::chrono::milliseconds(kUpdateCheckLimitMs));
  }
  HandOverUpdate(result, check);
}

void MainWindow::ApplyEdition() {
  findChild<QLabel*>(QStringLiteral("透明标签_名字"))->setText(Q(edition_.product_name));
  findChild<QWidget*>(QStringLiteral("标签_广告标识"))->setVisible(edition_.show_group_and_marker);
  findChild<QWidget*>(QStringLiteral("图形按钮_加群"))->setVisible(edition_.show_group_and_marker);
  ads_->Append(edition_.ad);
}

void MainWindow::StartAdStep(std::jthread& thread) {
  // One timer step at a time; a tick that finds one still working is dropped,
  // and a step that finds the start-up step still fetching waits for it.
  if (&thread == &timer_ad_step_) {
    if (timer_step_running_->exchange(true)) return;
    if (thread.joinable()) thread.join();
    thread = std::jthread([this, running = timer_step_running_](std::stop_token stop) {
      ads_->Rotate(stop);
      running->store(false);
    });
    return;
  }
  thread = std::jthread([this](std::stop_token stop) { ads_->Rotate(stop); });
}

void MainWindow::FlushFileSteps() { file_jobs_.Flush(); }

void MainWindow::WaitForFirstAdStep() {
  if (first_ad_step_.joinable()) first_ad_step_.join();
}

void MainWindow::ShowBanner(const QByteArray& png) {
  const QPixmap picture = LoadPng(png);
  if (picture.isNull()) return;
  findChild<PictureButton*>(QStringLiteral("图形按钮_广告"))->SetPicture(picture);
  emit bannerShown();
}

void MainWindow::AskExit() {
  QMessageBox box(QMessageBox::Question, QStringLiteral("温馨提示"), QStringLiteral("退出软件？"),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("ExitQuestion"));
  if (box.exec() == QMessageBox::Ok) options_.end_process();
}

void MainWindow::OpenWithShell(const std::string& target) {
  if (!target.empty()) options_.open_with_shell(target);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // Only the launcher's own surface moves it: the shadow's margin is no part of it.
  if (!free_moving_ || event->button() != Qt::LeftButton || !contentsRect().contains(event->position().toPoint())) {
    return QWidget::mousePressEvent(event);
  }
  if (WindowSystemMovesWindows() && windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  drag_offset_ = event->globalPosition().toPoint() - pos();
  // Every pointer event comes here until the drag ends, moves without the
  // button too: they show a release that went elsewhere.
  setMouseTracking(true);
  grabMouse();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  // A move without the button means its release went elsewhere: the drag is over.
  if (!(event->buttons() & Qt::LeftButton)) {
    EndDrag();
    return;
  }
  move(event->globalPosition().toPoint() - drag_offset_);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  EndDrag();
  QWidget::mouseReleaseEvent(event);
}

void MainWindow::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  setMouseTracking(false);
  releaseMouse();
}

void MainWindow::changeEvent(QEvent* event) {
  // Whatever takes the pointer or the window away ends a drag (a click that
  // activates the window starts one, so activation itself does not).
  if ((event->type() == QEvent::ActivationChange && !isActiveWindow()) || event->type() == QEvent::WindowStateChange) {
    EndDrag();
  }
  QWidget::changeEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
  EndDrag();
  QWidget::hideEvent(event);
}

}  // namespace qorvalin::launcher
