/*
 * Replaces Qt's accessibility interface for tree views marked with a property by a flat table of
 * cells. ListAccessible shows one header row followed by the model's rows under the root index.
 * Each HeaderCell or Cell is made on demand in cellAt, registered with QAccessible, and its id
 * filed in ids_ under (row, column). Cells hold a persistent index and read their data live, so
 * only changes in structure need Rekey, which refiles ids by where their items are now and deletes
 * those whose items left. UseCheckableListAccessible installs the factory once per process and
 * marks a view for it.
 */
#include "gui/common/list_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

#include <map>
#include <utility>

namespace qorvalin::gui {
namespace {

// The property that marks a view for MakeListAccessible. UseCheckableListAccessible sets it.
constexpr char kCheckableList[] = "qorvalinCheckableList";

// Turns a widget-local rectangle into screen coordinates. A null rectangle, returned for an
// invalid cell, stays null instead of becoming one at the widget's corner.
QRect ToGlobal(const QWidget* widget, QRect rect) {
  if (!rect.isNull()) rect.translate(widget->mapToGlobal(QPoint(0, 0)));
  return rect;
}

// Children are never objects of their own: the list's interface makes them
// and keeps their ids.
class ListChild : public QAccessibleInterface {
 public:
  explicit ListChild(QTreeView* view) : view_(view) {}

  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  // Asks Qt for the view's interface. For a marked view this is the ListAccessible, which
  // indexOfChild compares with itself to accept a child.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

 protected:
  // A QPointer turns null when the view is destroyed, so every isValid check fails instead of
  // reaching a freed view.
  QPointer<QTreeView> view_;
};

class HeaderCell : public ListChild {
 public:
  HeaderCell(QTreeView* view, int column) : ListChild(view), column_(column) {}

  int Column() const { return column_; }

  bool isValid() const override {
    // The column is checked against the current column count on each call. A header cell for a
    // column removed later turns invalid, and PlaceOf then reports it as placed nowhere.
    return view_ && view_->model() && column_ < view_->model()->columnCount(view_->rootIndex());
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    const QAbstractItemModel* model = view_->model();
    if (t == QAccessible::Name) {
      const QString name = model->headerData(column_, Qt::Horizontal, Qt::AccessibleTextRole).toString();
      // The model's accessible text wins when it gives one; otherwise the header's shown text is
      // read.
      return name.isEmpty() ? model->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString() : name;
    }
    if (t == QAccessible::Description)
      return model->headerData(column_, Qt::Horizontal, Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QHeaderView* header = view_->header();
    // sectionViewportPosition is relative to the header viewport, which scrolls sideways with the
    // list, so the rectangle follows horizontal scrolling.
    const QRect rect(header->sectionViewportPosition(column_), 0, header->sectionSize(column_), header->height());
    return ToGlobal(header->viewport(), rect);
  }
  QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
    } else if (view_->header()->isHidden() || view_->header()->isSectionHidden(column_)) {
      state.invisible = true;
    }
    return state;
  }

 private:
  int column_;
};

class Cell : public ListChild, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
 public:
  Cell(QTreeView* view, const QModelIndex& index) : ListChild(view), index_(index) {}

  // Where the cell's item is now ({-1, -1} once it left the list).
  std::pair<int, int> Place() const {
    // A persistent index follows its item through inserts, removes and moves of other rows. It
    // becomes invalid when its own row is removed.
    return index_.isValid() ? std::make_pair(index_.row(), index_.column()) : std::make_pair(-1, -1);
  }

  // Only these two extra interfaces are offered. Any other type yields null.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  bool isValid() const override { return view_ && view_->model() && index_.isValid(); }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) {
      const QString name = index_.data(Qt::AccessibleTextRole).toString();
      return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
    }
    if (t == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text t, const QString& text) override {
    // Only the Value text is written, and only to an editable item. Names and descriptions come
    // from the model and cannot be set here.
    if (t != QAccessible::Value || !isValid() || !(index_.flags() & Qt::ItemIsEditable)) return;
    view_->model()->setData(index_, text);
  }
  QRect rect() const override { return isValid() ? ToGlobal(view_->viewport(), view_->visualRect(index_)) : QRect(); }
  QAccessible::Role role() const override { return QAccessible::TreeItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    // A cell scrolled out of the viewport stays a child of the list but is marked invisible.
    if (!view_->viewport()->rect().intersects(view_->visualRect(index_))) state.invisible = true;
    const Qt::ItemFlags flags = index_.flags();
    if (flags & Qt::ItemIsSelectable) {
      state.selectable = true;
      state.focusable = true;
      state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
      state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    state.selected = isSelected();
    // The current index is compared with the persistent index, so focus follows the item after
    // rows move.
    state.focused = view_->currentIndex() == index_;
    state.editable = (flags & Qt::ItemIsEditable) != 0;
    if (Checkable()) {
      state.checkable = true;
      const auto check = index_.data(Qt::CheckStateRole).toInt();
      state.checked = check == Qt::Checked;
      state.checkStateMixed = check == Qt::PartiallyChecked;
    }
    return state;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override {
    return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index_);
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QAccessibleTableInterface* table = Table();
    if (table == nullptr) return {};
    // The header is reached through cellAt, so it is the same registered interface the list hands
    // out as child 0..columns−1.
    return {table->cellAt(-1, index_.column())};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return index_.column(); }
  int rowIndex() const override { return index_.row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // QAccessibleActionInterface: "toggle" ticks a check box; on a cell without
  // one it selects or unselects, as Qt's cells do.
  QStringList actionNames() const override { return isValid() ? QStringList{toggleAction()} : QStringList(); }
  void doAction(const QString& name) override {
    if (name != toggleAction() || !isValid()) return;
    if (Checkable()) {
      // A partly checked box counts as unchecked here, so toggle makes it Checked.
      const bool checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
      return;
    }
    QItemSelectionModel* selection = view_->selectionModel();
    if (selection == nullptr || view_->selectionMode() == QAbstractItemView::NoSelection) return;
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::NoUpdate;
    // These flags widen the change to the whole row or column when the view selects that way.
    if (view_->selectionBehavior() == QAbstractItemView::SelectRows) how |= QItemSelectionModel::Rows;
    if (view_->selectionBehavior() == QAbstractItemView::SelectColumns) how |= QItemSelectionModel::Columns;
    if (isSelected()) {
      selection->select(index_, how | QItemSelectionModel::Deselect);
    } else if (view_->selectionMode() == QAbstractItemView::SingleSelection) {
      selection->select(index_, how | QItemSelectionModel::ClearAndSelect);
    } else {
      selection->select(index_, how | QItemSelectionModel::Select);
    }
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    // Space is advertised only for a checkable cell, the same key EnableListKeyboard's filter
    // handles.
    if (name == toggleAction() && isValid() && Checkable()) return {QStringLiteral("Space")};
    return {};
  }

 private:
  bool Checkable() const { return (index_.flags() & Qt::ItemIsUserCheckable) != 0; }
  QAccessibleTableInterface* Table() const {
    QAccessibleInterface* list = parent();
    return list ? list->tableInterface() : nullptr;
  }

  QPersistentModelIndex index_;
};

class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ListAccessible(QTreeView* view) : QAccessibleWidget(view, QAccessible::Tree) {}
  // Deleting the filed ids frees the cell interfaces this list registered with Qt.
  ~ListAccessible() override { Forget(); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // Children: the header's cells first (a hidden header too), then row after
  // row: the numbering the tree view uses for its focus events.
  int childCount() const override { return (rowCount() + kHeaderRows) * columnCount(); }
  // Worked example with 3 columns: indexes 0–2 are the header cells at row −1, and index 7 is row
  // 7/3 − 1 = 1, column 7 % 3 = 1.
  QAccessibleInterface* child(int index) const override {
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    return cellAt(index / columns - kHeaderRows, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A child whose parent is not this list belongs elsewhere.
    if (child == nullptr || child->parent() != this) return -1;
    if (const auto* header = dynamic_cast<const HeaderCell*>(child)) return header->Column();
    const auto* cell = dynamic_cast<const Cell*>(child);
    if (cell == nullptr || !cell->isValid()) return -1;
    // This is the inverse of child(). Row 1, column 1 with 3 columns gives (1 + 1) × 3 + 1 = 7.
    return (cell->rowIndex() + kHeaderRows) * columnCount() + cell->columnIndex();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The screen point is mapped into the viewport's coordinates, where indexAt works.
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
  }

  // QAccessibleTableInterface. Row -1 is the header row.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    // Row −1 passes for the header. A row past rowCount, below −1, or a column out of range yields
    // null.
    if (column < 0 || column >= columnCount() || row >= rowCount() || row < -1) return nullptr;
    const auto key = std::make_pair(row, column);
    auto it = ids_.find(key);
    // A filed id whose item now reports another place means rows moved without a modelChange
    // reaching this list, so the whole map is refiled before trusting it.
    if (it != ids_.end() && PlaceOf(it->second) != key) {
      // The rows moved under the known cells since nobody told this list.
      Rekey();
      it = ids_.find(key);
    }
    // Asking again for the same place returns the same registered interface, so a tool sees one
    // stable id per cell.
    if (it != ids_.end()) return QAccessible::accessibleInterface(it->second);
    // The new interface is registered with Qt's cache and its id filed. deleteAccessibleInterface
    // in Rekey or Forget later removes it.
    QAccessibleInterface* made = row < 0 ? static_cast<QAccessibleInterface*>(new HeaderCell(View(), column))
                                         : new Cell(View(), View()->model()->index(row, column, View()->rootIndex()));
    ids_.emplace(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }
  int selectedCellCount() const override { return Selection() ? Selection()->selectedIndexes().size() : 0; }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    if (Selection() == nullptr) return cells;
    for (const QModelIndex& index : Selection()->selectedIndexes()) cells.append(cellAt(index.row(), index.column()));
    return cells;
  }
  QString columnDescription(int column) const override {
    return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return selectedColumns().size(); }
  int selectedRowCount() const override { return selectedRows().size(); }
  int columnCount() const override {
    return View()->model() ? View()->model()->columnCount(View()->rootIndex()) : 0;
  }
  int rowCount() const override { return View()->model() ? View()->model()->rowCount(View()->rootIndex()) : 0; }
  QList<int> selectedColumns() const override {
    QList<int> columns;
    if (Selection() == nullptr) return columns;
    for (const QModelIndex& index : Selection()->selectedColumns()) columns.append(index.column());
    return columns;
  }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (Selection() == nullptr) return rows;
    for (const QModelIndex& index : Selection()->selectedRows()) rows.append(index.row());
    return rows;
  }
  bool isColumnSelected(int column) const override {
    return Selection() && Selection()->isColumnSelected(column, View()->rootIndex());
  }
  bool isRowSelected(int row) const override { return Selection() && Selection()->isRowSelected(row, View()->rootIndex()); }
  bool selectRow(int row) override { return SelectLine(row, true, QItemSelectionModel::Rows); }
  bool selectColumn(int column) override { return SelectLine(column, true, QItemSelectionModel::Columns); }
  bool unselectRow(int row) override { return SelectLine(row, false, QItemSelectionModel::Rows); }
  bool unselectColumn(int column) override { return SelectLine(column, false, QItemSelectionModel::Columns); }
  // Cells read their item's data live, so a change of data changes no cell.
  // Rows or columns that came, went or moved: a cell follows its item, and
  // the cells of items that left the list go.
  void modelChange(QAccessibleTableModelChangeEvent* event) override {
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) Rekey();
  }

 private:
  // MakeListAccessible builds this only for a QTreeView, so the cast holds.
  QTreeView* View() const { return static_cast<QTreeView*>(widget()); }
  static constexpr int kHeaderRows = 1;
  QItemSelectionModel* Selection() const { return View()->selectionModel(); }

  // Selects or unselects a whole row or column through its first index; the Rows or Columns flag
  // widens the change to the line. An out-of-range line, no selection model, or NoSelection
  // returns false.
  bool SelectLine(int line, bool select, QItemSelectionModel::SelectionFlag whole) {
    if (Selection() == nullptr || View()->selectionMode() == QAbstractItemView::NoSelection) return false;
    const bool rows = whole == QItemSelectionModel::Rows;
    if (line < 0 || line >= (rows ? rowCount() : columnCount())) return false;
    // Row line n uses index (n, 0), and column line n uses index (0, n).
    const QModelIndex index = View()->model()->index(rows ? line : 0, rows ? 0 : line, View()->rootIndex());
    QItemSelectionModel::SelectionFlags how = whole;
    if (!select) {
      how |= QItemSelectionModel::Deselect;
    } else if (View()->selectionMode() == QAbstractItemView::SingleSelection) {
      how |= QItemSelectionModel::ClearAndSelect;
    } else {
      how |= QItemSelectionModel::Select;
    }
    Selection()->select(index, how);
    return true;
  }

  // Where the cell with this id belongs now: (-1, column) for a header cell,
  // (-1, -1) for one that belongs nowhere.
  std::pair<int, int> PlaceOf(QAccessible::Id id) const {
    // An id whose interface was already deleted gives null here, both casts fail, and the result
    // is (−1, −1).
    QAccessibleInterface* known = QAccessible::accessibleInterface(id);
    if (const auto* cell = dynamic_cast<const Cell*>(known)) return cell->Place();
    if (const auto* header = dynamic_cast<const HeaderCell*>(known); header && header->isValid())
      return {-1, header->Column()};
    return {-1, -1};
  }

  // Rebuilds the map from scratch, keyed by where each interface's item is now. It is const
  // because the const cellAt calls it; ids_ is mutable for that reason.
  void Rekey() const {
    std::map<std::pair<int, int>, QAccessible::Id> placed;
    // After a row is inserted above it, a cell filed under (2, 1) reports (3, 1) and is refiled
    // there. A header cell keeps (−1, column).
    for (const auto& [key, id] : ids_) {
      const auto place = PlaceOf(id);
      // A cell that left the list goes, and so does a second cell of one item
      // (made while the first one was still filed under its old place).
      if (place.second < 0 || !placed.emplace(place, id).second) QAccessible::deleteAccessibleInterface(id);
    }
    // The new map replaces the old one only after the loop, which walks the old map.
    ids_ = std::move(placed);
  }

  void Forget() {
    // Every interface this list registered is deleted, not just valid ones.
    for (const auto& [key, id] : ids_) QAccessible::deleteAccessibleInterface(id);
    ids_.clear();
  }

  // Maps (row, column), with row −1 for the header, to the id of a registered interface. Lookups
  // in const methods create and refile entries, hence mutable.
  mutable std::map<std::pair<int, int>, QAccessible::Id> ids_;
};

// Qt asks this factory for objects that need an interface. Returning null lets Qt fall back to its
// own, so only tree views carrying the mark get a ListAccessible.
QAccessibleInterface* MakeListAccessible(const QString&, QObject* object) {
  auto* view = qobject_cast<QTreeView*>(object);
  if (view == nullptr || !view->property(kCheckableList).toBool()) return nullptr;
  return new ListAccessible(view);
}

}  // namespace

void UseCheckableListAccessible(QTreeView* view) {
  // The function-local static runs the installation once per process, however many views are
  // marked.
  static const bool installed = [] {
    QAccessible::installFactory(MakeListAccessible);
    return true;
  }();
  (void)installed;
  // The factory reads this mark whenever Qt next needs the view's interface, so setting it is
  // enough for later queries.
  view->setProperty(kCheckableList, true);
  // An interface made before the mark (a caption change announced while the
  // view was built, say) is Qt's own: it goes, and the next question makes ours.
  QAccessibleInterface* known = QAccessible::queryAccessibleInterface(view);
  // An interface that is already a ListAccessible is kept with its filed ids. Only one Qt made is
  // deleted.
  if (known != nullptr && dynamic_cast<ListAccessible*>(known) == nullptr)
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

}  // namespace qorvalin::gui
