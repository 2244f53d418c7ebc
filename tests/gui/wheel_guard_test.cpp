#include "gui/common/wheel_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qorvalin::gui {
namespace {

// One notch of the wheel down over the middle of a control.
void Wheel(QWidget* control) {
  const QPointF at(control->width() / 2.0, control->height() / 2.0);
  QWheelEvent event(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(control, &event);
}

// A tall form in a scroll area, as the rule pages are: scrolling over a
// setting that has no focus scrolls the form and leaves the setting alone.
TEST(WheelGuard, OnlyAFocusedSettingTurnsWithTheWheel) {
  GuardWheelOnSettings(qApp);
  GuardWheelOnSettings(qApp);  // once is enough; twice changes nothing
  QScrollArea area;
  auto* form = new QWidget;
  auto* layout = new QVBoxLayout(form);
  auto* combo = new QComboBox;
  combo->addItems({"DejaVu Sans", "Monospace", "Serif"});
  auto* number = new QSpinBox;
  number->setRange(0, 100);
  number->setValue(50);
  layout->addWidget(combo);
  layout->addWidget(number);
  layout->addSpacing(3000);
  area.setWidget(form);
  area.resize(300, 200);
  area.show();
  area.activateWindow();
  // The pointer passes over the settings while the focus is elsewhere.
  area.setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(combo->hasFocus());

  Wheel(combo);
  Wheel(number);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(number->value(), 50);
  EXPECT_GT(area.verticalScrollBar()->value(), 0) << "the form scrolled instead";

  combo->setFocus();
  Wheel(combo);
  EXPECT_EQ(combo->currentIndex(), 1);
  number->setFocus();
  Wheel(number);
  EXPECT_NE(number->value(), 50);
}

}  // namespace
}  // namespace qorvalin::gui
