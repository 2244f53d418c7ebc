#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

#include <string_view>

// The soft drop shadow around the frameless main window, painted into an image
// that the window draws into its own see-through margin.
namespace qorvalin::launcher {

enum class ShadowMode {
  None,      // no per-pixel alpha: a see-through margin would show black
  InWindow,  // drawn in a translucent margin of the window itself
};

// Whether the shadow can be shown: Wayland, Windows and macOS always show
// per-pixel alpha; X11 only while a compositing manager runs; the offscreen
// platform and anything unknown never.
ShadowMode ChooseShadowMode(std::string_view platform_name, bool x11_compositing_manager);

// The built-in 100 x 100 black shadow picture for size 10 or 5: transparent
// centre, rounded outer corners, alpha bands (outer edge inwards)
// 11 19 28 40 53 68 85 105 122 137 (size 10) or 15 31 53 79 111 (size 5).
// A null image for any other size. Made once and kept.
const QImage& BuiltInShadowPicture(int size);

// The shadow for a window of `window_size` (the visible surface plus `size`
// on every side): black with size 10 or 5 stretches the
// built-in picture as a nine-part grid; any other colour or size draws `size`
// rounded rings, the outermost the faintest.
QImage PaintShadow(QSize window_size, QRgb colour, int size);

}  // namespace qorvalin::launcher
