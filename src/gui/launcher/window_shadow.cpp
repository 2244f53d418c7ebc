#include "gui/launcher/window_shadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

#include "platform/compositing.h"

namespace qorvalin::launcher {

ShadowMode WindowShadow::PlatformMode() {
  const QString platform = QGuiApplication::platformName();
  bool compositing = false;
  if (platform == QLatin1String("xcb")) compositing = platform::X11CompositingManagerRunning().value_or(false);
  return ChooseShadowMode(platform.toStdString(), compositing);
}

WindowShadow* WindowShadow::Of(const QWidget* window) {
  if (window == nullptr) return nullptr;
  return window->findChild<WindowShadow*>(QString(), Qt::FindDirectChildrenOnly);
}

WindowShadow* WindowShadow::Attach(QWidget* window, QRgb colour, int size, std::optional<ShadowMode> mode) {
  if (window == nullptr) return nullptr;
  WindowShadow* shadow = Of(window);
  if (size <= 0) {
    if (shadow != nullptr) {
      window->removeEventFilter(shadow);
      window->setContentsMargins(0, 0, 0, 0);
      delete shadow;
      window->update();
    }
    return nullptr;
  }
  if (shadow == nullptr) return new WindowShadow(window, colour, size, mode.value_or(PlatformMode()));
  shadow->colour_ = colour;
  shadow->size_ = size;
  shadow->picture_ = QImage();
  shadow->ApplyMargins();
  window->update();
  return shadow;
}

WindowShadow::WindowShadow(QWidget* window, QRgb colour, int size, ShadowMode mode)
    : QObject(window), window_(window), colour_(colour), size_(size), mode_(mode) {
  setObjectName(QStringLiteral("WindowShadow"));
  if (mode_ == ShadowMode::InWindow) {
    // Only now may the window's margin be see-through: without per-pixel
    // alpha those pixels would show black.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_NoSystemBackground);
  }
  ApplyMargins();
  window->installEventFilter(this);
}

bool WindowShadow::Drawn() const {
  // A maximised or full-screen window has no room around it to show.
  return mode_ == ShadowMode::InWindow && window_ && !window_->isMaximized() && !window_->isFullScreen();
}

void WindowShadow::ApplyMargins() {
  if (!window_) return;
  const int m = Drawn() ? size_ : 0;
  window_->setContentsMargins(m, m, m, m);
  input_region_pending_ = true;
}

bool WindowShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Paint:
        // Drawn before the window's own painting, which leaves the margin alone.
        Paint();
        // By the first paint the native surface exists on every window system
        // (on Wayland it does not yet when the show event comes); the region
        // is set after the paint, which must not commit the surface itself.
        if (input_region_pending_) {
          QMetaObject::invokeMethod(this, &WindowShadow::LimitInputToSurface, Qt::QueuedConnection);
        }
        break;
      case QEvent::Show:
      case QEvent::Resize:
        input_region_pending_ = true;
        break;
      case QEvent::WindowStateChange:
        ApplyMargins();
        window_->update();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void WindowShadow::Paint() {
  if (!Drawn()) return;
  const QSize size = window_->size();
  if (picture_.size() != size) picture_ = PaintShadow(size, colour_, size_);
  QPainter p(window_);
  QPainterPath margin;
  margin.addRect(window_->rect());
  QPainterPath surface;
  surface.addRect(window_->contentsRect());
  p.setClipPath(margin.subtracted(surface));
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, picture_);
}

void WindowShadow::LimitInputToSurface() {
  if (mode_ != ShadowMode::InWindow || !window_ || !window_->testAttribute(Qt::WA_WState_Created)) return;
  QWindow* handle = window_->windowHandle();
  if (handle == nullptr) return;
  input_region_pending_ = false;
  const QRect surface = window_->contentsRect();
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) {
    // Qt's mask is the surface's input region there; it does not clip drawing.
    handle->setMask(QRegion(surface));
  } else if (platform == QLatin1String("xcb")) {
    const qreal ratio = window_->devicePixelRatioF();
    platform::SetX11InputRegion(static_cast<std::uint32_t>(window_->winId()),
                                {{.x = static_cast<int>(std::floor(surface.x() * ratio)),
                                  .y = static_cast<int>(std::floor(surface.y() * ratio)),
                                  .width = static_cast<int>(std::ceil(surface.width() * ratio)),
                                  .height = static_cast<int>(std::ceil(surface.height() * ratio))}});
  }
}

}  // namespace qorvalin::launcher
