#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <optional>

#include "launcher/shadow_picture.h"

namespace qorvalin::launcher {

// The soft drop shadow of a frameless top-level window, drawn by the window
// itself into a see-through margin of `size` pixels on every side (contents
// margins: the window's visible surface belongs inside contentsRect()). One
// window, so the shadow can never be left behind, stacked wrongly or float on
// its own. Where the platform cannot show per-pixel alpha the margin would be
// black: there the window gets no margin and no shadow. Clicks on the margin
// fall through to what lies below where the window system allows it.
class WindowShadow : public QObject {
  Q_OBJECT
 public:
  // Gives the window its shadow (or re-colours it); a size of 0 or less
  // removes it. Call before the window is first shown: its translucency
  // decides how the native window is made. `mode` defaults to what the
  // running platform can show. Returns the shadow, or nullptr after a removal.
  static WindowShadow* Attach(QWidget* window, QRgb colour, int size = 5, std::optional<ShadowMode> mode = {});

  // The shadow of a window, if it has one.
  static WindowShadow* Of(const QWidget* window);

  // What the running platform can show (asks the X11 server on each call).
  static ShadowMode PlatformMode();

  ShadowMode Mode() const { return mode_; }
  QRgb Colour() const { return colour_; }
  int ShadowSize() const { return size_; }
  // The width of the see-through margin on each side: the size when the
  // shadow is drawn, 0 otherwise.
  int Margin() const { return mode_ == ShadowMode::InWindow ? size_ : 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowShadow(QWidget* window, QRgb colour, int size, ShadowMode mode);
  bool Drawn() const;
  void ApplyMargins();
  void Paint();
  void LimitInputToSurface();

  QPointer<QWidget> window_;
  QRgb colour_;
  int size_;
  ShadowMode mode_;
  QImage picture_;
  bool input_region_pending_ = true;
};

}  // namespace qorvalin::launcher
