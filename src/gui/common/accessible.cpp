/*
 * Keeps what an assistive tool reads in step with what the screen shows, and adds keyboard ways
 * into item views. SetCaption and SetStatus write the visible text and the accessible name
 * together, and SetStatus also raises a NameChanged event when the text really changed and
 * accessibility is active. EnableListKeyboard installs a key filter owned by the view and gives
 * the view strong focus; for a tree view it also switches to the checkable-list accessible
 * interface.
 */
#include "gui/common/accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeView>

#include "gui/common/list_accessible.h"

namespace qorvalin::gui {

void SetCaption(QAbstractButton* button, const QString& caption) {
  button->setText(caption);
  button->setAccessibleName(caption);
}

void SetStatus(QLabel* label, const QString& text) {
  // The comparison runs before setText because afterwards the old text is gone. Setting the same
  // status again announces nothing.
  const bool changed = label->text() != text;
  label->setText(text);
  // The name is set, not left to the label's text: a name set once (as the old
  // windows did) would otherwise freeze what is read.
  label->setAccessibleName(text);
  if (changed && QAccessible::isActive()) {
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

// Rewriting the label's own text leaves changed false, so this only sets the accessible name and
// announces nothing.
void MakeStatusLabel(QLabel* label) { SetStatus(label, label->text()); }

namespace {

class ListKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true swallows the key so the view does not act on it too. Any key this filter does
  // not handle returns false and reaches the view unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (view == nullptr || view->model() == nullptr) return false;
    const QModelIndex current = view->currentIndex();
    if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) && key->modifiers() == Qt::NoModifier) {
      if (!current.isValid()) return false;
      // The box toggled is always in column 0 of the current row. With the cursor at (row 3,
      // column 2), the data set is at (row 3, column 0).
      const QModelIndex first = current.siblingAtColumn(0);
      if (!(first.flags() & Qt::ItemIsUserCheckable)) return false;
      const bool checked = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      view->model()->setData(first, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
      return true;
    }
    const bool menu_key = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
    const bool shift_f10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if ((menu_key || shift_f10) && view->contextMenuPolicy() == Qt::CustomContextMenu) {
      // With no current item, the menu is requested at (4, 4), near the top-left corner.
      QPoint at(4, 4);
      if (current.isValid()) at = view->visualRect(current).center();
      emit view->customContextMenuRequested(at);
      return true;
    }
    return false;
  }
};

}  // namespace

void EnableListKeyboard(QAbstractItemView* view) {
  // The filter is parented to the view, so it goes when the view goes.
  view->installEventFilter(new ListKeys(view));
  view->setFocusPolicy(Qt::StrongFocus);
  if (auto* tree = qobject_cast<QTreeView*>(view)) UseCheckableListAccessible(tree);
}

}  // namespace qorvalin::gui
