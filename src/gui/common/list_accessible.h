#pragma once

class QTreeView;

namespace qorvalin::gui {

// A flat list shown in a tree view, read by an assistive tool as Qt reads a
// tree (a header row of column headers, then the cells row by row), with one
// difference: the "toggle" action of a cell that has a check box ticks or
// clears that box. Qt's own interface lets the action change the selection
// instead, so a tool could read a row's tick but never set it.
void UseCheckableListAccessible(QTreeView* view);

}  // namespace qorvalin::gui
