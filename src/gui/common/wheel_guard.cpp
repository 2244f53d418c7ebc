#include "gui/common/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>

namespace qorvalin::gui {
namespace {

// A control whose value the wheel turns.
// (A scroll bar is no setting: the wheel is what it is for.)
bool TurnsWithTheWheel(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget) != nullptr) return false;
  return qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSlider*>(widget) != nullptr;
}

// The setting control a wheel event is for: the receiver or the control it
// belongs to (a spin box's line edit).
QWidget* SettingControl(QObject* receiver) {
  for (auto* widget = qobject_cast<QWidget*>(receiver); widget != nullptr; widget = widget->parentWidget()) {
    if (TurnsWithTheWheel(widget)) return widget;
    if (widget->isWindow()) break;
  }
  return nullptr;
}

class WheelGuard final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    QWidget* control = SettingControl(watched);
    if (control == nullptr || control->hasFocus()) return false;
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && control->isAncestorOf(focus)) return false;
    // Not for this control: the nearest scrolling ancestor (or nobody) gets
    // it. A wheel event sent on is not passed up by the toolkit, so it goes
    // to that ancestor's viewport directly.
    for (QWidget* outer = control->parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(outer);
      if (area == nullptr) continue;
      auto* wheel = static_cast<QWheelEvent*>(event);
      QWidget* viewport = area->viewport();
      const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
      QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                         wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
      QCoreApplication::sendEvent(viewport, &passed);
      break;
    }
    return true;
  }
};

}  // namespace

void GuardWheelOnSettings(QObject* application) {
  constexpr const char* kGuarded = "qorvalinWheelGuard";
  if (application == nullptr || application->property(kGuarded).toBool()) return;
  application->setProperty(kGuarded, true);
  application->installEventFilter(new WheelGuard(application));
}

}  // namespace qorvalin::gui
