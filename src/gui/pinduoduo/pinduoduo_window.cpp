#include "gui/pinduoduo/pinduoduo_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/browser/store_browser.h"
#include "gui/common/qt_text.h"
#include "gui/keywords/keyword_editor_dialog.h"
#include "gui/pinduoduo/control_settings.h"
#include "gui/pinduoduo/desktop_notification.h"
#include "gui/pinduoduo/goods_manage_widget.h"
#include "gui/pinduoduo/history_tab.h"
#include "gui/pinduoduo/upload_tab.h"
#include "launcher/desktop_shortcut.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/window_settings.h"
#include "sessions/cookie_files.h"
#include "sessions/login_tool.h"
#include "web/endpoints.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Named;
using gui::Q;

// The back office's start page: the page whose cookies are the store's session.
QUrl StorePageUrl() {
  return QUrl(QStringLiteral("https://") + Q(web::GetEndpoints().pinduoduo_merchant_host) +
              QStringLiteral("/goods/goods_list"));
}

// A cookie change comes in bursts (a login sets several; a replaced cookie is
// removed, then added): the session file is written once they settle.
constexpr int kSessionSettleMs = 300;

constexpr std::string_view kLoginNote =
    "授权一次就可以了,如果过期了,如要重新授权(拼多多使用本地接口,可能会封号,所以必须订购应用)";

}  // namespace

PinduoduoWindow::PinduoduoWindow(PinduoduoWindowOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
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
    options_.ensure_source_login = [](std::string_view line, std::stop_token stop) {
      sessions::ProcessSourceSession().EnsureSourceLogin(line, stop);
    };
  if (!options_.open_keyword_editor)
    options_.open_keyword_editor = [root = options_.config_root](QWidget* owner, std::string_view list) {
      keywords::OpenKeywordEditor(root, list, owner);
    };
  const appfiles::Folders folders{.run_dir = {},
                                  .config_root = options_.config_root,
                                  .data_folder = options_.data_folder,
                                  .browser_cache_folder = options_.browser_cache_folder,
                                  .settings_folder = options_.settings_folder};
  if (!options_.stores) options_.stores = std::make_shared<StoreDirectory>(folders);
  if (!options_.notify) options_.notify = ShowDesktopNotification;
  if (!options_.manage_stores)
    options_.manage_stores = [](QWidget* owner, StoreDirectory& stores) {
      ManageStoresDialog dialog(stores, {}, owner);
      dialog.exec();
    };
  files_ = sessions::FilesOfStore(folders, options_.store_id);

  setObjectName(QStringLiteral("拼多多"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->addWidget(BuildStoreRow());
  auto* outer = Named(new QTabWidget(this), "选择夹_店铺", QStringLiteral("店铺管理"));
  root->addWidget(outer);
  auto* shop = new QWidget(outer);
  auto* shop_layout = new QVBoxLayout(shop);
  shop_layout->setContentsMargins(2, 2, 2, 2);
  auto* inner = Named(new QTabWidget(shop), "选择夹_店铺管理", QStringLiteral("店铺管理"));
  shop_layout->addWidget(inner);
  outer->addTab(shop, QStringLiteral("店铺管理"));

  inner->addTab(BuildLoginTab(), QStringLiteral("店铺登录"));
  // What every run did, in the store's own data folder.
  history_ = history::UploadHistory::Open(history::UploadHistory::PathIn(files_.data_folder));
  upload_ = new UploadTab({.config_root = options_.config_root,
                           .data_folder = files_.data_folder,
                           .store_cookie = [this] { return StoreSession(); },
                           .run = options_.run,
                           .message = options_.message,
                           .choose_folder = options_.choose_folder,
                           .ensure_source_login = options_.ensure_source_login,
                           .open_keyword_editor =
                               [this](std::string_view list) { options_.open_keyword_editor(this, list); },
                           .clock = options_.clock,
                           .settings_file = SettingsFile(),
                           .edit_processing = {},
                           .history = history_,
                           .store = options_.stores->NameOf(options_.store_id),
                           .upload_lock = files_.upload_lock,
                           .ask_send_again = options_.ask_send_again},
                          inner);
  connect(upload_, &UploadTab::uploadFinished, this, &PinduoduoWindow::RunEnded);
  // A run learns first whether the session still holds.
  connect(upload_, &UploadTab::uploadFinished, this, &PinduoduoWindow::CheckStoreLogin);
  connect(upload_, &UploadTab::uploadFinished, this, &PinduoduoWindow::uploadFinished);
  inner->addTab(upload_, QStringLiteral("商品上传"));

  // The store's goods: query, batch on-sale, list utilities and the duplicate
  // finder, all on the session of the store-login browser.
  store_management_ = Named(new QWidget(inner), "子夹_商品管理", QStringLiteral("商品管理"));
  auto* manage_layout = new QVBoxLayout(store_management_);
  manage_layout->setContentsMargins(2, 2, 2, 2);
  const std::filesystem::path desktop =
      options_.desktop_folder.empty() ? launcher::DesktopFolder() : options_.desktop_folder;
  goods_manage_ = new GoodsManageWidget([this] { return StoreSession(); }, desktop, store_management_);
  // The store actions are recorded beside the uploads, in the same history.
  goods_manage_->SetHistory(history_, options_.stores->NameOf(options_.store_id));
  manage_layout->addWidget(goods_manage_);
  inner->addTab(store_management_, QStringLiteral("商品管理"));

  // What every run did; "重试失败商品" puts a run's failed products back.
  history_tab_ = new HistoryTab(history_, inner);
  connect(history_tab_, &HistoryTab::retryRequested, upload_, &UploadTab::AppendPendingLines);
  inner->addTab(history_tab_, QStringLiteral("上传记录"));

  resize(867, 553);
  move(50, 50);
  if (options_.persist_settings) restore_ = std::make_unique<WindowSettingsRestore>(this, SettingsFile());

  // Every change is written within a second, so a program that is killed or
  // loses its session keeps what the seller set; a quit request writes at once.
  save_timer_ = new QTimer(this);
  save_timer_->setSingleShot(true);
  save_timer_->setInterval(1000);
  connect(save_timer_, &QTimer::timeout, this, &PinduoduoWindow::SaveSettingsNow);
  for (QCheckBox* check : upload_->findChildren<QCheckBox*>())
    connect(check, &QCheckBox::toggled, this, &PinduoduoWindow::SaveSettingsSoon);
  for (QLineEdit* line : upload_->findChildren<QLineEdit*>())
    connect(line, &QLineEdit::textChanged, this, &PinduoduoWindow::SaveSettingsSoon);
  for (QComboBox* combo : upload_->findChildren<QComboBox*>())
    connect(combo, &QComboBox::currentIndexChanged, this, &PinduoduoWindow::SaveSettingsSoon);
  for (QPlainTextEdit* text : upload_->findChildren<QPlainTextEdit*>())
    connect(text, &QPlainTextEdit::textChanged, this, &PinduoduoWindow::SaveSettingsSoon);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &PinduoduoWindow::SaveSettingsNow);
  connect(qApp, &QGuiApplication::commitDataRequest, this, &PinduoduoWindow::SaveSettingsNow);
  // A run the program did not finish is offered once the window is up.
  QTimer::singleShot(0, upload_, &UploadTab::OfferUnfinishedRun);
  // The login a restart kept (the session file) is shown before the browser starts.
  QTimer::singleShot(0, this, &PinduoduoWindow::CheckStoreLogin);
}

std::string PinduoduoWindow::StoreSession() const {
  std::string cookie = browser_->CookieTextFor(StorePageUrl());
  if (cookie.empty()) cookie = sessions::ReadCookieText(files_.cookie_file);
  return cookie;
}

void PinduoduoWindow::CheckStoreLogin() {
  const std::string cookie = StoreSession();
  if (cookie.empty()) {
    login_check_.Stop();
    gui::SetStatus(login_state_, QStringLiteral("店铺登录状态:") + Q(StoreLoginText({})));
    return;
  }
  gui::SetStatus(login_state_, QStringLiteral("店铺登录状态:检查中..."));
  login_check_.Start(
      [this, cookie](const gui::RunBridge::Context& run) {
        const StoreLogin login = pinduoduo::CheckStoreLogin(cookie, run.stop());
        if (run.stop().stop_requested()) return;
        run.Post([this, text = Q(StoreLoginText(login))] {
          gui::SetStatus(login_state_, QStringLiteral("店铺登录状态:") + text);
        });
      },
      [] {});
}

QString PinduoduoWindow::LoginStateText() const { return login_state_->text(); }

void PinduoduoWindow::SaveSettingsSoon() {
  if (options_.persist_settings && !save_timer_->isActive()) save_timer_->start();
}

void PinduoduoWindow::SaveSettingsNow() {
  save_timer_->stop();
  if (!options_.persist_settings) return;
  // Before the file's values are on the controls, writing would put the
  // defaults over the seller's settings.
  if (restore_ && !restore_->Applied()) return;
  SaveWindowSettings(this, SettingsFile());
  if (history_) history_->SavePendingList(options_.stores->NameOf(options_.store_id), upload_->PendingText().toStdString());
}

void PinduoduoWindow::RunEnded() {
  if (isActiveWindow()) return;
  const RunCounts counts = upload_->LastRunCounts();
  QString text = QStringLiteral("成功 %1 个,失败 %2 个,跳过 %3 个").arg(counts.succeeded).arg(counts.failed).arg(counts.skipped);
  if (counts.unconfirmed > 0) text += QStringLiteral(",结果未确认 %1 个").arg(counts.unconfirmed);
  if (options_.notify) options_.notify(windowTitle() + QStringLiteral(" 上传结束"), text);
}

PinduoduoWindow::~PinduoduoWindow() = default;

QWidget* PinduoduoWindow::BuildLoginTab() {
  auto* tab = Named(new QWidget, "子夹_店铺登录", QStringLiteral("店铺登录"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);
  browser_ = Named(new gui::StoreBrowser(options_.browser_cache_folder, Q(files_.browser_profile), tab),
                   "浏览框_店铺登录", QStringLiteral("店铺登录页"));
  layout->addWidget(browser_, 1);
  const auto load_start_page = [browser = browser_] { browser->Load(StorePageUrl()); };
  // The store's session goes to its file, so a run without a window can use it.
  auto* settle = new QTimer(this);
  settle->setSingleShot(true);
  settle->setInterval(kSessionSettleMs);
  connect(settle, &QTimer::timeout, this, &PinduoduoWindow::KeepStoreSession);
  connect(browser_, &gui::StoreBrowser::cookiesChanged, settle, qOverload<>(&QTimer::start));
  // The page loads after the window is up; the window does not wait for the
  // browser engine to start.
  if (options_.load_store_page) browser_->LoadWhenShown(StorePageUrl());

  const gui::ControlFactory make(tab);
  auto* row = new QHBoxLayout;
  auto* note = make.Label("标签_店铺授权说明", Q(kLoginNote));
  note->setWordWrap(true);
  row->addWidget(note, 1);
  // Logging in happens in the page above: "店铺登录" brings the back office's
  // start page back (the login page when the session is gone). No request is
  // known for authorising the upload service, so that button says so instead of
  // doing nothing.
  auto* login = make.Button("按钮_拼多多店铺授权1", QStringLiteral("店铺登录"));
  connect(login, &QPushButton::clicked, browser_, load_start_page);
  row->addWidget(login);
  row->addWidget(make.Unavailable("按钮_拼多多店铺授权", QStringLiteral("店铺授权")));
  layout->addLayout(row);
  return tab;
}

void PinduoduoWindow::StartStopUpload() { upload_->StartStopUpload(); }
void PinduoduoWindow::ImportDataFolder() { upload_->ImportDataFolder(); }
void PinduoduoWindow::PasteAddresses() { upload_->PasteAddresses(); }
void PinduoduoWindow::ClearAddresses() { upload_->ClearAddresses(); }
bool PinduoduoWindow::Running() const { return upload_->Running(); }
UploadSettings PinduoduoWindow::CurrentSettings() const { return upload_->CurrentSettings(); }
ProgressTableModel* PinduoduoWindow::Progress() const { return upload_->Progress(); }

std::filesystem::path PinduoduoWindow::SettingsFile() const { return files_.settings_file; }

QWidget* PinduoduoWindow::BuildStoreRow() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const gui::ControlFactory make(row);
  store_combo_ = make.Combo("组合框_店铺", QStringList(), -1, QStringLiteral("店铺"));
  // The selector shows the store list, which has a file of its own.
  store_combo_->setProperty(kNotSavedProperty, true);
  store_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  layout->addWidget(make.Label("标签_店铺", QStringLiteral("店铺"), store_combo_));
  layout->addWidget(store_combo_);
  auto* manage = make.Button("按钮_管理店铺", QStringLiteral("管理店铺"));
  layout->addWidget(manage);
  layout->addStretch(1);
  // Seen from every tab: whether uploads and queries will find the store logged in.
  login_state_ = make.Label("标签_店铺登录状态", QStringLiteral("店铺登录状态:"));
  gui::MakeStatusLabel(login_state_);
  layout->addWidget(login_state_);

  // Choosing another store brings that store's window; this one stays on its own.
  connect(store_combo_, &QComboBox::activated, this, [this](int index) {
    const int id = store_combo_->itemData(index).toInt();
    if (id == options_.store_id) return;
    ShowStores();
    if (options_.open_store) options_.open_store(id);
  });
  connect(manage, &QPushButton::clicked, this, [this] { options_.manage_stores(this, *options_.stores); });
  connect(options_.stores.get(), &StoreDirectory::changed, this, &PinduoduoWindow::ShowStores);
  ShowStores();
  return row;
}

void PinduoduoWindow::ShowStores() {
  const QSignalBlocker quiet(store_combo_);
  store_combo_->clear();
  const std::vector<sessions::Store> stores = options_.stores->Stores();
  for (const sessions::Store& store : stores) {
    store_combo_->addItem(Q(store.name), store.id);
    if (store.id == options_.store_id) store_combo_->setCurrentIndex(store_combo_->count() - 1);
  }
  // One store: the window is "拼多多" as it always was; with several, each
  // window says whose it is.
  const std::string name = options_.stores->NameOf(options_.store_id);
  const QString title = stores.size() > 1 && !name.empty() ? QStringLiteral("拼多多 - ") + Q(name)
                                                           : QStringLiteral("拼多多");
  setWindowTitle(title);
  setAccessibleName(title);
  if (upload_ != nullptr) upload_->SetStoreName(name);
  if (goods_manage_ != nullptr) goods_manage_->SetStoreName(name);
}

void PinduoduoWindow::KeepStoreSession() {
  const std::string cookie = browser_->CookieTextFor(StorePageUrl());
  // No back-office cookie yet (the browser is still loading its profile): the
  // session of before stays in the file.
  if (cookie.empty() || cookie == session_written_) return;
  if (sessions::ReadCookieFile(files_.cookie_file).text != cookie) {
    std::error_code ec;
    std::filesystem::create_directories(files_.cookie_file.parent_path(), ec);
    if (!sessions::WriteCookieFile(files_.cookie_file, cookie)) return;
  }
  session_written_ = cookie;
  // A login, a logout or a refreshed session: the state shown follows it.
  CheckStoreLogin();
}

void PinduoduoWindow::FinishSettingsRestore() {
  if (restore_) restore_->Finish();
}

void PinduoduoWindow::closeEvent(QCloseEvent* event) {
  upload_->StopUpload();
  KeepStoreSession();
  if (options_.persist_settings) {
    // A window closed before its restore landed would write its defaults over
    // the seller's settings; take the file's values first.
    FinishSettingsRestore();
    SaveSettingsNow();
  }
  QWidget::closeEvent(event);
}

}  // namespace qorvalin::pinduoduo
