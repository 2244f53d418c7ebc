/*
 * Draws the shadow window that trails a frameless owner. Attach creates, re-colours or removes the
 * shadow, and a dynamic property on the owner points back to it, so Of can find it. An event
 * filter on the owner turns each show, hide, move, resize and state change into a Place call.
 * Place sizes the shadow around the owner's frame and repaints a cached picture. The owner's
 * destruction schedules the shadow's deletion, and the shadow's destructor removes the filter and
 * the property.
 */
#include "shell/window_shadow_window.h"

#include <QEvent>
#include <QPainter>
#include <QShowEvent>

#include "shell/shadow_picture.h"

namespace qorvalin::shell {

namespace {
// Holds the shadow as a QObject* on the owner; Attach and Of read it and the destructor clears it.
constexpr const char* kShadowProperty = "qorvalin_window_shadow";
}

WindowShadow* WindowShadow::Of(const QWidget* owner) {
  if (owner == nullptr) return nullptr;
  // An unset or cleared property yields a null pointer, so an owner without a shadow gets nullptr.
  return qobject_cast<WindowShadow*>(owner->property(kShadowProperty).value<QObject*>());
}

WindowShadow* WindowShadow::Attach(QWidget* owner, QRgb colour, int size) {
  if (owner == nullptr) return nullptr;
  WindowShadow* shadow = Of(owner);
  // Deleting a null shadow does nothing, so detaching an owner without a shadow just returns
  // nullptr.
  if (size <= 0) {
    delete shadow;  // the destructor unhooks the owner
    return nullptr;
  }
  if (shadow == nullptr) {
    shadow = new WindowShadow(owner, colour, size);
  } else {
    shadow->colour_ = colour;
    shadow->size_ = size;
    // An empty image never matches the target size, so Place repaints the picture in the new
    // colour even when the size is unchanged.
    shadow->picture_ = QImage();
  }
  // Places the shadow at once for an owner already on screen; a hidden owner just hides it.
  shadow->Place(owner->isVisible());
  return shadow;
}

// Without a parent the shadow is its own top-level window and can sit around the owner; the flags
// keep it out of input and focus.
WindowShadow::WindowShadow(QWidget* owner, QRgb colour, int size)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      owner_(owner),
      colour_(colour),
      size_(size) {
  setObjectName(QStringLiteral("WindowShadow"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setEnabled(false);
  owner->setProperty(kShadowProperty, QVariant::fromValue<QObject*>(this));
  owner->installEventFilter(this);
  // The shadow goes with its owner.
  connect(owner, &QObject::destroyed, this, [this] { deleteLater(); });
}

WindowShadow::~WindowShadow() {
  // owner_ is a QPointer, so it is null when the owner was destroyed first, and the unhooking is
  // skipped.
  if (owner_) {
    owner_->removeEventFilter(this);
    owner_->setProperty(kShadowProperty, QVariant());
  }
}

bool WindowShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_) {
    switch (event->type()) {
      case QEvent::Show: Place(true); break;
      case QEvent::Hide: Place(false); break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange: Place(owner_->isVisible()); break;
      default: break;
    }
  }
  // The filter only watches; the owner still receives every event.
  return QWidget::eventFilter(watched, event);
}

void WindowShadow::Place(bool owner_visible) {
  // A hidden, minimised, maximised or full-screen owner has no edge to shadow.
  if (!owner_ || !owner_visible || owner_->isMinimized() || owner_->isMaximized() || owner_->isFullScreen()) {
    hide();
    return;
  }
  const QRect outer = owner_->frameGeometry();
  // A frame of zero width or height leaves the shadow where it was.
  if (outer.width() == 0 || outer.height() == 0) return;
  // Example: a 400x300 frame at (100,100) with size 5 gives a 410x310 shadow at (95,95).
  const QRect target = outer.adjusted(-size_, -size_, size_, size_);
  // Moves reuse the picture; only a size change repaints it.
  if (picture_.size() != target.size()) picture_ = PaintShadow(target.size(), colour_, size_);
  setGeometry(target);
  if (!isVisible()) show();
  update();
}

void WindowShadow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Source mode copies the picture's alpha straight onto the translucent window instead of
  // blending it.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, picture_);
}

}  // namespace qorvalin::shell
