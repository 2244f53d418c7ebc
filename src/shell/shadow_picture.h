#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

// The soft drop shadow around the frameless main window, painted into an image
// the shadow window shows with per-pixel alpha.
namespace qorvalin::shell {

// The built-in 100 x 100 black shadow picture for size 10 or 5: transparent
// centre, rounded outer corners, alpha bands (outer edge inwards)
// 11 19 28 40 53 68 85 105 122 137 (size 10) or 15 31 53 79 111 (size 5).
// A null image for any other size. Made once and kept.
const QImage& BuiltInShadowPicture(int size);

// The shadow for a window of `window_size` (the shadow window's own size, i.e.
// the owner plus `size` on every side): black with size 10 or 5 stretches the
// built-in picture as a nine-part grid; any other colour or size draws `size`
// rounded rings, the outermost the faintest.
QImage PaintShadow(QSize window_size, QRgb colour, int size);

}  // namespace qorvalin::shell
