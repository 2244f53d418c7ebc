#pragma once

#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QLabel;
class QWidget;

// Captions and status texts that an assistive tool reads as the screen shows
// them, and the keyboard ways into a list.
namespace qorvalin::gui {

// A button whose caption shows a state ("开始删除" / "停止删除"): the caption and
// the name an assistive tool reads change together.
void SetCaption(QAbstractButton* button, const QString& caption);

// A status label: its text is what an assistive tool reads, and a change is
// announced (name changed on the label).
void SetStatus(QLabel* label, const QString& text);
// Makes `label` a status label from now on, with its current text.
void MakeStatusLabel(QLabel* label);

// A list's keyboard ways: Space toggles the check box of the current row's
// first cell (wherever the cursor cell is), and the Menu key or Shift+F10 opens
// the list's context menu (customContextMenuRequested at the current row). A
// tree view's check boxes also tick through the cells' accessibility action.
void EnableListKeyboard(QAbstractItemView* view);

}  // namespace qorvalin::gui
