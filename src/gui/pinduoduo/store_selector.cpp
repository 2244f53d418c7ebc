/*
 * Keeps the seller's store list and a dialog that edits it. StoreDirectory reads the list from the
 * settings folder on every call, hands each add, rename and remove to the sessions functions, and
 * emits changed after any edit that succeeds, with storeRemoved also emitted after a removal.
 * ManageStoresDialog refills its rows whenever changed fires, keeping the selected store by id.
 * Every question and message goes through hooks that fall back to Qt dialogs when left empty, so
 * tests can supply the answers. The default store cannot be removed: its button is disabled and
 * RemoveSelected refuses it again.
 */
#include "gui/pinduoduo/store_selector.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Named;
using gui::Q;

// Titles handed to the ask_name hook; adding starts from an empty name, renaming from the current
// one.
constexpr std::string_view kAddTitle = "添加店铺";
constexpr std::string_view kRenameTitle = "重命名店铺";

}  // namespace

QString RemoveStoreQuestion(const QString& name) {
  return QStringLiteral("确定移除店铺「%1」吗?\n该店铺的设置、登录信息和上传记录会保留在电脑上,不会删除。").arg(name);
}

StoreDirectory::StoreDirectory(appfiles::Folders folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)) {}

// No cache: each call reads the list file as it is now, so NameOf and Fill see edits made from any
// window.
std::vector<sessions::Store> StoreDirectory::Stores() const { return sessions::ReadStores(folders_.settings_folder); }

std::string StoreDirectory::NameOf(int id) const {
  // Reads the whole list for one lookup; an id that is not on it gives the empty string.
  const std::optional<sessions::Store> store = sessions::FindStoreById(Stores(), id);
  return store ? store->name : std::string();
}

// The edit is passed back untouched so callers can show its problem. changed is emitted before the
// return, so connected slots such as the dialog's Fill have already run when the caller continues.
sessions::StoreEdit StoreDirectory::Announce(sessions::StoreEdit edit) {
  if (edit.ok) emit changed();
  return edit;
}

sessions::StoreEdit StoreDirectory::Add(std::string_view name) { return Announce(sessions::AddStore(folders_, name)); }

sessions::StoreEdit StoreDirectory::Rename(int id, std::string_view name) {
  return Announce(sessions::RenameStore(folders_, id, name));
}

sessions::StoreEdit StoreDirectory::Remove(int id) {
  // changed comes first, so anyone handling storeRemoved already sees a list without the store.
  sessions::StoreEdit edit = Announce(sessions::RemoveStore(folders_, id));
  if (edit.ok) emit storeRemoved(id);
  return edit;
}

ManageStoresDialog::ManageStoresDialog(StoreDirectory& stores, ManageStoresHooks hooks, QWidget* parent)
    : QDialog(parent), stores_(stores), hooks_(std::move(hooks)) {
  // An empty hook gets a Qt dialog, so callers only need to set the hooks they replace.
  if (!hooks_.ask_name)
    hooks_.ask_name = [](QWidget* owner, const QString& title, const QString& current) -> std::optional<QString> {
      bool ok = false;
      const QString name =
          QInputDialog::getText(owner, title, QStringLiteral("店铺名称"), QLineEdit::Normal, current, &ok);
      // Cancel gives nothing. An accepted empty text is still returned, and AddStore or
      // RenameStore decides whether it is acceptable.
      if (!ok) return std::nullopt;
      return name;
    };
  if (!hooks_.confirm)
    hooks_.confirm = [](QWidget* owner, const QString& question) {
      // No is the default button, so pressing Enter without choosing keeps the store.
      return QMessageBox::question(owner, QStringLiteral("移除店铺"), question, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
    };
  if (!hooks_.message)
    hooks_.message = [](QWidget* owner, const QString& text) {
      QMessageBox::information(owner, QString(), text, QMessageBox::Ok);
    };

  setObjectName(QStringLiteral("管理店铺"));
  setWindowTitle(QStringLiteral("管理店铺"));
  setAccessibleName(QStringLiteral("管理店铺"));
  auto* layout = new QHBoxLayout(this);
  const gui::ControlFactory make(this);
  auto* left = new QVBoxLayout;
  list_ = Named(new QListWidget(this), "列表_店铺", QStringLiteral("店铺"));
  left->addWidget(make.Label("标签_店铺列表", QStringLiteral("店铺"), list_));
  left->addWidget(list_, 1);
  layout->addLayout(left, 1);

  auto* buttons = new QVBoxLayout;
  auto* add = make.Button("按钮_添加店铺", QStringLiteral("添加"), QStringLiteral("添加店铺"));
  rename_ = make.Button("按钮_重命名店铺", QStringLiteral("重命名"), QStringLiteral("重命名店铺"));
  remove_ = make.Button("按钮_移除店铺", QStringLiteral("移除"), QStringLiteral("移除店铺"));
  auto* close = make.Button("按钮_关闭管理店铺", QStringLiteral("关闭"));
  connect(add, &QPushButton::clicked, this, &ManageStoresDialog::AddStore);
  connect(rename_, &QPushButton::clicked, this, &ManageStoresDialog::RenameSelected);
  connect(remove_, &QPushButton::clicked, this, &ManageStoresDialog::RemoveSelected);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  for (QPushButton* b : {add, rename_, remove_, close}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // Selecting another row re-decides which buttons apply.
  connect(list_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  // Refills on every successful edit, including edits made through other holders of the same
  // directory.
  connect(&stores_, &StoreDirectory::changed, this, &ManageStoresDialog::Fill);
  // The first Fill has no selection to keep. Selecting row 0 afterwards updates the buttons
  // through currentRowChanged. On an empty list no row is selected and both buttons stay disabled.
  Fill();
  list_->setCurrentRow(0);
  setTabOrder(list_, add);
}

void ManageStoresDialog::Fill() {
  // Taken before clear(), which drops the current item.
  const std::optional<sessions::Store> keep = Selected();
  list_->clear();
  for (const sessions::Store& store : stores_.Stores()) {
    auto* item = new QListWidgetItem(Q(store.name), list_);
    // The store id travels in UserRole; Select and Selected read it back from there.
    item->setData(Qt::UserRole, store.id);
  }
  // When the kept store is gone, no row matches and Select changes nothing.
  if (keep) Select(keep->id);
  UpdateButtons();
}

// Checks every row; if an id appeared twice, the last matching row would end up selected.
void ManageStoresDialog::Select(int store_id) {
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->data(Qt::UserRole).toInt() == store_id) list_->setCurrentRow(row);
}

std::optional<sessions::Store> ManageStoresDialog::Selected() const {
  const QListWidgetItem* item = list_->currentItem();
  if (item == nullptr) return std::nullopt;
  // Built from the row as shown, not from the file, so the name is the one displayed when the list
  // was last filled.
  return sessions::Store{item->data(Qt::UserRole).toInt(), item->text().toStdString()};
}

void ManageStoresDialog::UpdateButtons() {
  const std::optional<sessions::Store> store = Selected();
  rename_->setEnabled(store.has_value());
  // The default store holds the files of before; it stays on the list.
  const bool removable = store && store->id != sessions::kDefaultStoreId;
  remove_->setEnabled(removable);
  // The tooltip explains the disabled button only when the default store is the selected row.
  remove_->setToolTip(store && !removable ? QStringLiteral("默认店铺不能移除") : QString());
}

void ManageStoresDialog::AddStore() {
  const std::optional<QString> name = hooks_.ask_name(this, Q(kAddTitle), QString());
  if (!name) return;
  const sessions::StoreEdit edit = stores_.Add(name->toStdString());
  if (!edit.ok) {
    hooks_.message(this, Q(edit.problem));
    return;
  }
  // Add has already refilled the list through changed, so the new store's row exists by the time
  // it is selected here.
  Select(edit.store.id);
}

void ManageStoresDialog::RenameSelected() {
  const std::optional<sessions::Store> store = Selected();
  if (!store) return;
  const std::optional<QString> name = hooks_.ask_name(this, Q(kRenameTitle), Q(store->name));
  if (!name) return;
  // No Select is needed on success: Fill keeps the selection by id and shows the new name.
  const sessions::StoreEdit edit = stores_.Rename(store->id, name->toStdString());
  if (!edit.ok) hooks_.message(this, Q(edit.problem));
}

void ManageStoresDialog::RemoveSelected() {
  const std::optional<sessions::Store> store = Selected();
  // Checked again because RemoveSelected is public and can be called while the button is disabled.
  if (!store || store->id == sessions::kDefaultStoreId) return;
  if (!hooks_.confirm(this, RemoveStoreQuestion(Q(store->name)))) return;
  const sessions::StoreEdit edit = stores_.Remove(store->id);
  if (!edit.ok) hooks_.message(this, Q(edit.problem));
}

}  // namespace qorvalin::pinduoduo
