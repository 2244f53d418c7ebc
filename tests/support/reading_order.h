#pragma once

// Whether a window can be used without a mouse, in the order it is read:
// Tab reaches every control the seller can use, and goes left to right along a
// line, then down to the next line; a page laid out in columns is read column
// by column, left to right. Header-only: it needs only Qt Widgets.

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QRect>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qorvalin::test {

// What the seller can operate; labels and frames are only read.
inline bool IsControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w);
}

inline std::string Describe(const QWidget* w) {
  QString text = w->objectName();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text += " [" + button->text() + "]";
  return text.toStdString();
}

// The problems of `window` as it shows now (each tab page only when it is the
// current one): a visible control that Tab never reaches, and a step of the
// Tab order that goes back left on the same line, or back up more than `slack`
// pixels without starting a new column to the right of the controls already
// passed at that height. Empty when the window reads in order.
inline std::vector<std::string> ReadingOrderProblems(QWidget* window, int slack = 6) {
  std::vector<std::string> problems;
  auto usable = [&](QWidget* w) { return w->isVisibleTo(window) && w->isEnabled() && IsControl(w); };
  // A control inside another control (a spin box's line edit) is that control's part.
  auto part = [](QWidget* w) {
    for (QWidget* up = w->parentWidget(); up != nullptr; up = up->parentWidget())
      if (IsControl(up) && !qobject_cast<QTabBar*>(up)) return true;
    return false;
  };
  for (QWidget* w : window->findChildren<QWidget*>())
    if (usable(w) && !part(w) && !(w->focusPolicy() & Qt::TabFocus))
      problems.push_back(Describe(w) + ": Tab never reaches it");

  const QWidget* previous = nullptr;
  QPoint previous_at;
  std::vector<QRect> read;  // the controls passed so far, where they sit
  int steps = 0;
  for (QWidget* w = window->nextInFocusChain(); w != window && steps < 2000; w = w->nextInFocusChain(), ++steps) {
    if (!usable(w) || part(w) || !(w->focusPolicy() & Qt::TabFocus)) continue;
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    if (previous != nullptr) {
      const bool up = at.y() < previous_at.y() - slack;
      // Up to a new column: every control passed that sits as low as this one
      // or lower lies to its left.
      const bool new_column = up && std::all_of(read.begin(), read.end(), [&](const QRect& r) {
                                return r.bottom() < at.y() - slack || r.right() <= at.x() + slack;
                              });
      const bool back_on_line = std::abs(at.y() - previous_at.y()) <= slack && at.x() < previous_at.x();
      if ((up && !new_column) || back_on_line)
        problems.push_back("Tab goes from " + Describe(previous) + " back to " + Describe(w));
    }
    read.push_back(QRect(at, w->size()));
    previous = w;
    previous_at = at;
  }
  return problems;
}

// The same for every page of every tab widget of `window`, shown in turn; each
// problem names the pages that lead to it.
inline std::vector<std::string> ReadingOrderProblemsOnEveryPage(QWidget* window) {
  std::vector<std::string> problems;
  std::function<void(QWidget*, const std::string&)> visit = [&](QWidget* area, const std::string& where) {
    std::vector<QTabWidget*> tabs;  // those of `area` itself, not of a page inside it
    for (QTabWidget* t : area->findChildren<QTabWidget*>()) {
      QWidget* up = t->parentWidget();
      while (up != area && qobject_cast<QTabWidget*>(up) == nullptr) up = up->parentWidget();
      if (up == area) tabs.push_back(t);
    }
    if (tabs.empty()) {
      QApplication::processEvents();
      for (const std::string& p : ReadingOrderProblems(window)) problems.push_back(where + ": " + p);
      return;
    }
    for (QTabWidget* t : tabs)
      for (int i = 0; i < t->count(); ++i) {
        t->setCurrentIndex(i);
        visit(t->widget(i), where + "/" + t->tabText(i).toStdString());
      }
  };
  visit(window, window->objectName().toStdString());
  return problems;
}

}  // namespace qorvalin::test
