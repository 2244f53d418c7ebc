#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

namespace qorvalin::test {

// What an assistive tool reads as the widget's name.
inline QString SpokenName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face != nullptr ? face->text(QAccessible::Name) : QString();
}

}  // namespace qorvalin::test
