#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "gui/common/run_bridge.h"
#include "pinduoduo/store/store_actions.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace qorvalin::history {
class UploadHistory;
}

namespace qorvalin::pinduoduo {

class StoreListModel;

// "一键上架", "一键下架" and "一键删除" over the ticked rows of the store list,
// with a note beside them: each button starts its action's run and stops it
// again ("停止上架", "停止下架", "停止删除"); one action at a time. A stop lets
// the batch under way keep its answer. Delete asks first, naming the count.
class StoreActionsBar : public QWidget {
  Q_OBJECT

 public:
  // Asks the seller a yes/no question (No by default); a message box unless a test answers.
  using Confirm = std::function<bool(QWidget* owner, const QString& question)>;

  StoreActionsBar(std::function<std::string()> manage_cookie, QWidget* parent = nullptr);
  // Cuts off a request under way, so that closing never waits for an answer.
  ~StoreActionsBar() override;

  // The list whose ticked rows the actions take (set once, before any run).
  void Attach(StoreListModel* model, QTreeView* list);
  void SetPacing(std::chrono::milliseconds pause) { pacing_ = pause; }
  // Where every goods item's result is recorded, under the store's name.
  void SetHistory(std::shared_ptr<history::UploadHistory> history) { history_ = std::move(history); }
  void SetStoreName(std::string store) { store_ = std::move(store); }
  void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

 private:
  class Reports;
  struct Slot {
    StoreAction action;
    QPushButton* button = nullptr;
    const char* idle;
    const char* busy;
    gui::RunBridge* run = nullptr;
  };

  void StartStop(Slot& slot);
  void Ended(Slot& slot);

  std::function<std::string()> manage_cookie_;
  StoreListModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
  QLabel* note_ = nullptr;
  std::chrono::milliseconds pacing_ = std::chrono::seconds(3);
  std::shared_ptr<history::UploadHistory> history_;
  std::string store_;
  Confirm confirm_;
  Slot slots_[3];
  std::stop_source teardown_;
};

}  // namespace qorvalin::pinduoduo
