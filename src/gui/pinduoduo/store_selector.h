#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "appfiles/startup.h"
#include "sessions/stores.h"

class QListWidget;
class QPushButton;

// The seller's Pinduoduo stores as the store windows of one program share
// them, and the dialog that adds, renames and removes them.
namespace qorvalin::pinduoduo {

// The store list of the program's folders: every change goes to the list file
// at once and is announced, so every open store window shows the same list.
class StoreDirectory : public QObject {
  Q_OBJECT
 public:
  explicit StoreDirectory(appfiles::Folders folders, QObject* parent = nullptr);

  const appfiles::Folders& Folders() const { return folders_; }
  std::vector<sessions::Store> Stores() const;
  // The store's name; "" for a store not on the list.
  std::string NameOf(int id) const;

  sessions::StoreEdit Add(std::string_view name);
  sessions::StoreEdit Rename(int id, std::string_view name);
  // Off the list; the store's files stay.
  sessions::StoreEdit Remove(int id);

 signals:
  void changed();
  void storeRemoved(int id);

 private:
  sessions::StoreEdit Announce(sessions::StoreEdit edit);

  appfiles::Folders folders_;
};

// What the dialog asks the seller; dialogs unless injected (tests).
struct ManageStoresHooks {
  // The store name typed in a dialog titled `title`; nothing when cancelled.
  std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& current)> ask_name = {};
  // True when the seller agrees.
  std::function<bool(QWidget* owner, const QString& question)> confirm = {};
  std::function<void(QWidget* owner, const QString& text)> message = {};
};

// "管理店铺": the stores in list order with "添加", "重命名" and "移除". Removing
// asks first and keeps the store's files; the default store cannot be removed.
class ManageStoresDialog : public QDialog {
  Q_OBJECT
 public:
  ManageStoresDialog(StoreDirectory& stores, ManageStoresHooks hooks, QWidget* parent = nullptr);

  void AddStore();
  void RenameSelected();
  void RemoveSelected();
  // Selects the row of the store (tests and the keyboard start there).
  void Select(int store_id);

 private:
  void Fill();
  void UpdateButtons();
  std::optional<sessions::Store> Selected() const;

  StoreDirectory& stores_;
  ManageStoresHooks hooks_;
  QListWidget* list_ = nullptr;
  QPushButton* rename_ = nullptr;
  QPushButton* remove_ = nullptr;
};

// The question asked before a store is removed.
QString RemoveStoreQuestion(const QString& name);

}  // namespace qorvalin::pinduoduo
