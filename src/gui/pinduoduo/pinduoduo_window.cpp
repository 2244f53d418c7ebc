#include "gui/pinduoduo/pinduoduo_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/common/control_factory.h"
#include "gui/common/store_browser.h"
#include "gui/keywords/keyword_editor_dialog.h"
#include "gui/pinduoduo/control_settings.h"
#include "gui/pinduoduo/goods_manage_widget.h"
#include "gui/pinduoduo/history_tab.h"
#include "gui/pinduoduo/upload_tab.h"
#include "launcher/desktop_shortcut.h"
#include "pinduoduo/upload/window_settings.h"
#include "sessions/login_tool.h"
#include "web/endpoints.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Named;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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

  setObjectName(QStringLiteral("拼多多"));
  setWindowTitle(QStringLiteral("拼多多"));
  setAccessibleName(QStringLiteral("拼多多"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  auto* outer = Named(new QTabWidget(this), "选择夹_店铺", QStringLiteral("店铺管理"));
  root->addWidget(outer);
  auto* shop = new QWidget(outer);
  auto* shop_layout = new QVBoxLayout(shop);
  shop_layout->setContentsMargins(2, 2, 2, 2);
  auto* inner = Named(new QTabWidget(shop), "选择夹_店铺管理", QStringLiteral("店铺管理"));
  shop_layout->addWidget(inner);
  outer->addTab(shop, QStringLiteral("店铺管理"));

  inner->addTab(BuildLoginTab(), QStringLiteral("店铺登录"));
  upload_ = new UploadTab({.config_root = options_.config_root,
                           .data_folder = options_.data_folder,
                           .store_cookie = [this] { return browser_->CookieText(); },
                           .run = options_.run,
                           .message = options_.message,
                           .choose_folder = options_.choose_folder,
                           .ensure_source_login = options_.ensure_source_login,
                           .open_keyword_editor =
                               [this](std::string_view list) { options_.open_keyword_editor(this, list); },
                           .clock = options_.clock,
                           .settings_file = SettingsFile()},
                          inner);
  connect(upload_, &UploadTab::uploadFinished, this, &PinduoduoWindow::uploadFinished);
  inner->addTab(upload_, QStringLiteral("商品上传"));

  // The store's goods: query, batch on-sale, list utilities and the duplicate
  // finder, all on the session of the store-login browser.
  store_management_ = Named(new QWidget(inner), "子夹_商品管理", QStringLiteral("商品管理"));
  auto* manage_layout = new QVBoxLayout(store_management_);
  manage_layout->setContentsMargins(2, 2, 2, 2);
  const std::filesystem::path desktop =
      options_.desktop_folder.empty() ? launcher::DesktopFolder() : options_.desktop_folder;
  manage_layout->addWidget(new GoodsManageWidget([this] { return browser_->CookieText(); }, desktop,
                                                 store_management_));
  inner->addTab(store_management_, QStringLiteral("商品管理"));

  // What every run did; "重试失败商品" puts a run's failed products back.
  history_ = history::UploadHistory::Open(history::UploadHistory::PathIn(options_.data_folder));
  history_tab_ = new HistoryTab(history_, inner);
  connect(history_tab_, &HistoryTab::retryRequested, upload_, &UploadTab::AppendPendingLines);
  inner->addTab(history_tab_, QStringLiteral("上传记录"));

  resize(867, 553);
  move(50, 50);
  if (options_.persist_settings) restore_ = std::make_unique<WindowSettingsRestore>(this, SettingsFile());
}

PinduoduoWindow::~PinduoduoWindow() = default;

QWidget* PinduoduoWindow::BuildLoginTab() {
  auto* tab = Named(new QWidget, "子夹_店铺登录", QStringLiteral("店铺登录"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);
  browser_ = Named(new gui::StoreBrowser(options_.browser_cache_folder, QStringLiteral("pinduoduo"), tab),
                   "浏览框_店铺登录", QStringLiteral("店铺登录页"));
  layout->addWidget(browser_, 1);
  const QUrl start_page(QStringLiteral("https://") + Q(web::GetEndpoints().pinduoduo_merchant_host) +
                        QStringLiteral("/goods/goods_list"));
  const auto load_start_page = [browser = browser_, start_page] { browser->Load(start_page); };
  // The page loads after the window is up; the window does not wait for the
  // browser engine to start.
  if (options_.load_store_page) browser_->LoadWhenShown(start_page);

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
  row->addWidget(make.Unavailable("按钮_拼多多店铺授权", QStringLiteral("店铺授权"), QStringLiteral("店铺授权")));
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

std::filesystem::path PinduoduoWindow::SettingsFile() const { return WindowSettingsPath(options_.settings_folder); }

void PinduoduoWindow::FinishSettingsRestore() {
  if (restore_) restore_->Finish();
}

void PinduoduoWindow::closeEvent(QCloseEvent* event) {
  upload_->StopUpload();
  if (options_.persist_settings) {
    // A window closed before its restore landed would write its defaults over
    // the seller's settings; take the file's values first.
    FinishSettingsRestore();
    SaveWindowSettings(this, SettingsFile());
  }
  QWidget::closeEvent(event);
}

}  // namespace qorvalin::pinduoduo
