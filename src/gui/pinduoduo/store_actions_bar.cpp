/*
 * Runs one of three store actions (on sale, off sale, delete) over the ticked rows of an attached
 * StoreListModel, each button with its own RunBridge. A click either stops the running action or
 * takes the ticked rows, asks before a delete, disables the other buttons and starts
 * StoreActionRun on the bridge's thread; Reports posts each result, row to show and progress line
 * back to the window thread, where the model and the note change; Ended restores the caption and
 * the buttons. The teardown stop source is handed to every run as its abandon token and is
 * requested in the destructor.
 */
#include "gui/pinduoduo/store_actions_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "gui/pinduoduo/store_list_model.h"
#include "history/upload_history.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Q;

// Shown in the note when a button is pressed while no row is ticked.
constexpr const char* kNothingTicked = "请先勾选要操作的商品";

// The sale state a goods item has after an action was done to it.
std::optional<bool> SaleStateAfter(StoreAction action) {
  // Called only for a Done outcome; a delete clears the sale state instead of setting it on or
  // off.
  switch (action) {
    case StoreAction::OnSale: return true;
    case StoreAction::OffSale: return false;
    case StoreAction::Delete: return std::nullopt;  // gone: no place in the store
  }
  // Reached only for a value outside the three actions.
  return std::nullopt;
}

}  // namespace

// The run reports on its own thread; the bridge carries each report to the
// window thread (a stopped run's late answer included).
class StoreActionsBar::Reports : public StoreActionObserver {
 public:
  // The bar is held by raw pointer and touched only inside lambdas posted through the run's
  // bridge.
  Reports(StoreActionsBar* bar, StoreAction action, const gui::RunBridge::Context& run)
      : bar_(bar), action_(action), run_(run) {}
  void SetResult(const std::vector<std::uint64_t>& keys, ActionOutcome outcome, std::string_view text) override {
    // Keys are copied and the text is converted to a QString now, since a string_view need not
    // outlive this call.
    run_.Post([bar = bar_, keys, outcome, action = action_, text = Q(text)] {
      bar->model_->SetResult(keys, text);
      // Any outcome sets the result text; only Done also changes the sale-state column.
      if (outcome == ActionOutcome::Done) bar->model_->SetSaleState(keys, SaleStateAfter(action));
    });
  }
  void ShowRow(std::uint64_t key) override {
    run_.Post([bar = bar_, key] {
      // A key from before a Clear maps to -1, and then nothing is scrolled.
      const int row = bar->model_->RowOfKey(key);
      if (row >= 0) bar->list_->scrollTo(bar->model_->index(row, 0));
    });
  }
  void Progress(std::string_view text) override {
    run_.Post([bar = bar_, text = Q(text)] { gui::SetStatus(bar->note_, text); });
  }
  // Nothing to do here: the summary is posted after StoreActionRun returns and Ended runs from the
  // bridge's end callback.
  void Finished() override {}

 private:
  StoreActionsBar* bar_;
  StoreAction action_;
  gui::RunBridge::Context run_;
};

StoreActionsBar::StoreActionsBar(std::function<std::string()> manage_cookie, QWidget* parent)
    : QWidget(parent), manage_cookie_(std::move(manage_cookie)) {
  // Each slot gets its own RunBridge created with the bar as parent, so a running action and the
  // idle buttons are tracked apart.
  const gui::ControlFactory make(this);
  slots_[0] = {StoreAction::OnSale, make.Button("按钮_批量上架_拼多多", QStringLiteral("一键上架")), "一键上架", "停止上架",
               new gui::RunBridge(this)};
  slots_[1] = {StoreAction::OffSale, make.Button("按钮_批量下架", QStringLiteral("一键下架")), "一键下架", "停止下架",
               new gui::RunBridge(this)};
  slots_[2] = {StoreAction::Delete, make.Button("按钮_批量删除", QStringLiteral("一键删除")), "一键删除", "停止删除",
               new gui::RunBridge(this)};
  note_ = make.Label("标签_操作提示", QString());
  gui::MakeStatusLabel(note_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  for (Slot& slot : slots_) {
    row->addWidget(slot.button);
    // Capturing the slot by reference holds because slots_ is a fixed member array whose elements
    // never move.
    connect(slot.button, &QPushButton::clicked, this, [this, &slot] { StartStop(slot); });
  }
  row->addWidget(note_, 1);
}

// Every run got this source's token as its abandon token, so the request reaches any run still
// going.
StoreActionsBar::~StoreActionsBar() { teardown_.request_stop(); }

void StoreActionsBar::Attach(StoreListModel* model, QTreeView* list) {
  model_ = model;
  list_ = list;
}

void StoreActionsBar::StartStop(Slot& slot) {
  if (slot.run->Running()) {
    // The caption comes back at once; a batch under way still shows its answer.
    slot.run->Stop(gui::RunBridge::LateReports::Show);
    return;
  }
  // Before Attach there is no list to act on, so the click does nothing.
  if (model_ == nullptr) return;
  std::vector<ActionRow> rows = model_->TickedRows();
  if (rows.empty()) {
    gui::SetStatus(note_, QString::fromUtf8(kNothingTicked));
    return;
  }
  if (slot.action == StoreAction::Delete) {
    // The goods that may go: the others are marked without being sent.
    int count = 0;
    // A row counts when a goods id is found from its id or address column and it is not known to
    // be on sale (an unknown state counts): 5 ticked rows, 1 on sale and 1 without an id, ask
    // about 3.
    for (const ActionRow& r : rows) count += !GoodsIdOf(r.id_column, r.address_column).empty() && r.on_sale != true;
    // With a count of zero no question is asked and the run starts straight away.
    if (count > 0) {
      const QString question = QStringLiteral("确定删除 %1 个商品?删除后无法恢复").arg(count);
      // The test's answer is used when one is set; otherwise a question box with No as the default
      // button.
      const bool yes = confirm_ ? confirm_(this, question)
                                : QMessageBox::question(this, QStringLiteral("提示"), question,
                                                        QMessageBox::Yes | QMessageBox::No,
                                                        QMessageBox::No) == QMessageBox::Yes;
      if (!yes) return;
    }
  }
  // The cookie is read here on the window thread, at click time; the observer and stop token are
  // filled on the run's thread, where the bridge context exists.
  StoreActionOptions options{.action = slot.action,
                             .cookie = manage_cookie_ ? manage_cookie_() : std::string(),
                             .rows = std::move(rows),
                             .observer = nullptr,
                             .batch_pause = pacing_,
                             .stop = {},
                             .abandon = teardown_.get_token(),
                             .history = history_,
                             .store = store_};
  // Clears the previous action's note before the new one reports.
  gui::SetStatus(note_, QString());
  // One action at a time: an off-sale and a delete of the same rows must not cross.
  for (Slot& other : slots_)
    if (&other != &slot) other.button->setEnabled(false);
  // The busy caption turns the same button into the stop button.
  gui::SetCaption(slot.button, QString::fromUtf8(slot.busy));
  slot.run->Start(
      [this, action = slot.action, options = std::move(options)](const gui::RunBridge::Context& run) mutable {
        // The Reports lives on the run thread's stack, so the observer pointer is valid only while
        // StoreActionRun runs.
        Reports reports(this, action, run);
        options.observer = &reports;
        options.stop = run.stop();
        const ActionTotals totals = StoreActionRun(options);
        // The totals' summary is posted as the run's last report.
        run.Post([this, text = Q(SummaryText(action, totals))] { gui::SetStatus(note_, text); });
      },
      [this, &slot] { Ended(slot); });
}

void StoreActionsBar::Ended(Slot& slot) {
  // All three buttons come back, undoing the disabling done at start.
  gui::SetCaption(slot.button, QString::fromUtf8(slot.idle));
  for (Slot& other : slots_) other.button->setEnabled(true);
}

}  // namespace qorvalin::pinduoduo
