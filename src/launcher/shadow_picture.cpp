#include "launcher/shadow_picture.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace qorvalin::launcher {

namespace {

constexpr int kPictureSide = 100;

QImage MakeBandPicture(const std::vector<int>& alphas) {
  const int band = static_cast<int>(alphas.size());
  QImage image(kPictureSide, kPictureSide, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < kPictureSide; ++y) {
    for (int x = 0; x < kPictureSide; ++x) {
      // Inset of the pixel from the outer edge; in the corners it is measured
      // from a circle of the band's radius, which rounds the outer corners.
      const int dx = std::min(x, kPictureSide - 1 - x);
      const int dy = std::min(y, kPictureSide - 1 - y);
      int inset = std::min(dx, dy);
      if (dx < band && dy < band) {
        const double cx = band - (dx + 0.5);
        const double cy = band - (dy + 0.5);
        inset = static_cast<int>(std::floor(band - std::sqrt(cx * cx + cy * cy)));
      }
      if (inset < 0 || inset >= band) continue;
      image.setPixel(x, y, qRgba(0, 0, 0, alphas[static_cast<std::size_t>(inset)]));
    }
  }
  return image;
}

// Copies the corners unscaled and stretches edges and centre (nine-part grid).
void DrawNineGrid(QPainter& p, const QImage& src, QSize target) {
  const int w = target.width();
  const int h = target.height();
  const int sw = src.width();
  const int sh = src.height();
  const int c = (sw > 80 && sh > 80) ? 20 : (sw > 50 && sh > 50) ? 10 : 5;
  const int cw = std::min(c, w / 2);
  const int ch = std::min(c, h / 2);
  const QRect src_parts[3][3] = {
      {QRect(0, 0, c, c), QRect(c, 0, sw - 2 * c, c), QRect(sw - c, 0, c, c)},
      {QRect(0, c, c, sh - 2 * c), QRect(c, c, sw - 2 * c, sh - 2 * c), QRect(sw - c, c, c, sh - 2 * c)},
      {QRect(0, sh - c, c, c), QRect(c, sh - c, sw - 2 * c, c), QRect(sw - c, sh - c, c, c)},
  };
  const int xs[4] = {0, cw, w - cw, w};
  const int ys[4] = {0, ch, h - ch, h};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect dst(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
      if (dst.isEmpty()) continue;
      p.drawImage(dst, src, src_parts[row][col]);
    }
  }
}

}  // namespace

ShadowMode ChooseShadowMode(std::string_view platform_name, bool x11_compositing_manager) {
  if (platform_name == "xcb") return x11_compositing_manager ? ShadowMode::InWindow : ShadowMode::None;
  if (platform_name.starts_with("wayland") || platform_name == "windows" || platform_name == "cocoa") {
    return ShadowMode::InWindow;
  }
  return ShadowMode::None;
}

const QImage& BuiltInShadowPicture(int size) {
  static std::once_flag once;
  static std::array<QImage, 2> pictures;
  std::call_once(once, [] {
    pictures[0] = MakeBandPicture({11, 19, 28, 40, 53, 68, 85, 105, 122, 137});
    pictures[1] = MakeBandPicture({15, 31, 53, 79, 111});
  });
  static const QImage none;
  if (size == 10) return pictures[0];
  if (size == 5) return pictures[1];
  return none;
}

QImage PaintShadow(QSize window_size, QRgb colour, int size) {
  if (window_size.isEmpty() || size <= 0) return {};
  QImage image(window_size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QImage& built_in = BuiltInShadowPicture(size);
  if ((colour & 0xFFFFFF) == 0 && !built_in.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    DrawNineGrid(p, built_in, window_size);
    return image;
  }
  // The ring rule: only the band outside the inner rectangle is painted.
  const int w = window_size.width();
  const int h = window_size.height();
  QPainterPath clip;
  clip.addRect(0, 0, w, h);
  QPainterPath inner;
  inner.addRect(size, size, w - 2 * size, h - 2 * size);
  p.setClipPath(clip.subtracted(inner));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  const int step = size < 9 ? 100 / size : 150 / size;
  for (int i = 1; i <= size; ++i) {
    QColor c = QColor::fromRgb(colour);
    c.setAlpha(std::min(255, i * step));
    p.setPen(QPen(c, 1));
    const double inset = (i - 1) + 0.5;
    p.drawRoundedRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset), 4, 4);
  }
  return image;
}

}  // namespace qorvalin::launcher
