#pragma once

class QObject;

// The mouse wheel changes a combo box, a number field or a slider only while
// that control has the keyboard focus. Scrolling a form whose controls pass
// under the pointer then scrolls the form and never changes a setting.
namespace qorvalin::gui {

// Installs the guard on the application (once; later calls do nothing).
void GuardWheelOnSettings(QObject* application);

}  // namespace qorvalin::gui
