#include "platform/picture_processing.h"

#include "platform/file_io.h"
#include "platform/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorvalin::platform {
namespace {

// A frame or logo file above this is not read at all: the body limit every
// downloaded picture is held to.
constexpr std::uintmax_t kMaxOverlayFileBytes = 64u << 20;

// Angles smaller than this move no pixel of a 10000-pixel picture by a tenth.
constexpr double kNoAngle = 0.0005;

constexpr QRgb kWhite = 0xFFFFFFFFu;

template <typename T>
T Within(T value, T low, T high) {
  return std::min(std::max(value, low), high);
}

double Within(double value, double low, double high) {
  if (std::isnan(value)) value = 0;
  return std::min(std::max(value, low), high);
}

QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Every picture is worked on as 0xFFRRGGBB pixels: what the JPEG encoder takes
// without a conversion, and what the blends below read. Transparency goes onto
// white, as the encoder would put it anyway.
QImage OpaqueRgb32(const QImage& image) {
  if (image.format() == QImage::Format_RGB32) return image;
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage flat(image.size(), QImage::Format_RGB32);
  if (flat.isNull()) return flat;
  flat.fill(kWhite);
  QPainter painter(&flat);
  painter.drawImage(0, 0, image);
  return flat;
}

// Where the picture's pixels go: the part kept by the crop, turned, placed on
// the canvas (the white square, or a canvas of the kept part's own size).
struct Layout {
  QRect kept;    // in the source
  QSize canvas;  // of the result
  QPoint at;     // where the kept part's box sits on the canvas
  bool mirror = false;
  double degrees = 0;
};

int CropPixels(int side, double percent) { return static_cast<int>(std::lround(side * percent / 100.0)); }

Layout LayoutFor(QSize source, const PictureProcessing& s) {
  Layout layout;
  int left = 0, right = 0, top = 0, bottom = 0;
  if (s.crop) {
    left = CropPixels(source.width(), s.crop_left);
    right = CropPixels(source.width(), s.crop_right);
    top = CropPixels(source.height(), s.crop_top);
    bottom = CropPixels(source.height(), s.crop_bottom);
  }
  const int width = std::max(1, source.width() - left - right);
  const int height = std::max(1, source.height() - top - bottom);
  layout.kept = QRect(std::min(left, source.width() - 1), std::min(top, source.height() - 1), width, height);
  layout.mirror = s.mirror;
  layout.degrees = s.rotate && std::abs(s.rotate_degrees) >= kNoAngle ? s.rotate_degrees : 0;
  layout.canvas = layout.kept.size();
  if (s.pad_square) {
    const int side = std::max(width, height);
    layout.canvas = QSize(side, side);
    layout.at = QPoint((side - width) / 2, (side - height) / 2);
  }
  return layout;
}

bool Moves(const Layout& layout, QSize source) {
  return layout.kept != QRect(QPoint(0, 0), source) || layout.mirror || layout.degrees != 0 ||
         layout.canvas != source;
}

// Crop, mirror and pad without a turn move whole pixels: rows are copied
// (reversed for the mirror) into place on the canvas.
void CopyStraight(const QImage& source, const Layout& layout, QImage& out) {
  const int width = layout.kept.width();
  for (int y = 0; y < layout.kept.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(layout.kept.y() + y)) + layout.kept.x();
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(layout.at.y() + y)) + layout.at.x();
    if (layout.mirror)
      std::reverse_copy(in, in + width, to);
    else
      std::memcpy(to, in, static_cast<std::size_t>(width) * sizeof(QRgb));
  }
}

// The two channel pairs of 0xAARRGGBB blended by weight / 256 of b.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
  return rb | ag;
}

// The bilinear mean of the 2 x 2 pixels at p (weights out of 256 for the
// right column and the bottom row).
inline std::uint32_t Bilinear(const QRgb* p, qsizetype stride, std::uint32_t wx, std::uint32_t wy) {
#if defined(__SSE2__)
  // Four channels of two pixels in 16-bit lanes: the rows first, then the
  // columns. 255 * 256 still fits a lane.
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)), zero);
  const __m128i rows = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - wy))),
                    _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(wy)))),
      8);
  const __m128i right = _mm_srli_si128(rows, 8);
  const __m128i mean = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(rows, _mm_set1_epi16(static_cast<short>(256 - wx))),
                    _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<short>(wx)))),
      8);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mean, zero)));
#else
  return Blend(Blend(p[0], p[1], wx), Blend(p[stride], p[stride + 1], wx), wy);
#endif
}

#if defined(__SSE2__)
// Eight 16-bit lanes: four holding a, four holding b.
inline __m128i Lanes(std::uint32_t a, std::uint32_t b) {
  const __m128i pair = _mm_cvtsi32_si128(static_cast<int>(a | (b << 16)));
  return _mm_shuffle_epi32(_mm_unpacklo_epi16(pair, pair), _MM_SHUFFLE(1, 1, 0, 0));
}

// Bilinear for two pixels at once: the left columns of both in one register,
// the right columns in another, so every multiply does useful work in all
// eight lanes.
inline void Bilinear2(const QRgb* a, const QRgb* b, qsizetype stride, std::uint32_t wxa, std::uint32_t wya,
                      std::uint32_t wxb, std::uint32_t wyb, QRgb* to) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  // [left a, left b, right a, right b] as bytes, then as 16-bit lanes.
  const __m128i top = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
  const __m128i bottom = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + stride)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride)));
  const __m128i wy = Lanes(wya, wyb), wx = Lanes(wxa, wxb);
  const __m128i keep_y = _mm_sub_epi16(full, wy), keep_x = _mm_sub_epi16(full, wx);
  auto rows = [&](__m128i t, __m128i d) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, keep_y), _mm_mullo_epi16(d, wy)), 8);
  };
  const __m128i left = rows(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i right = rows(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  const __m128i mean =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, keep_x), _mm_mullo_epi16(right, wx)), 8);
  const __m128i opaque = _mm_or_si128(_mm_packus_epi16(mean, zero), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), opaque);
}
#endif

// The turn: every canvas pixel inside the kept part's box looks up where it
// came from (the inverse turn about the box's centre, then the mirror) and
// takes the bilinear mean of the four source pixels around that point. Points
// off the kept part read as white, so the uncovered corners are white and the
// picture's edges blend into them instead of showing steps. Fixed point 16.16:
// steps along a row are additions.
void CopyTurned(const QImage& source, const Layout& layout, QImage& out) {
  const int w = layout.kept.width(), h = layout.kept.height();
  const double radians = layout.degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  const double cx = w / 2.0, cy = h / 2.0;
  constexpr double kOne = 65536.0;
  const double mirror = layout.mirror ? -1.0 : 1.0;
  // Source position (in kept-part pixels, pixel centres at integers) of box
  // pixel (u, v): the inverse turn of its centre, then the mirror.
  const auto step_x = static_cast<std::int64_t>(std::llround(mirror * c * kOne));
  const auto step_y = static_cast<std::int64_t>(std::llround(-s * kOne));
  const QRgb* base = reinterpret_cast<const QRgb*>(source.constScanLine(layout.kept.y())) + layout.kept.x();
  const qsizetype stride = source.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  auto at = [&](int x, int y) -> std::uint32_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return kWhite;
    return base[y * stride + x];
  };
  // Weights out of 256, rounded from the 16 bits of the fraction.
  auto weight = [](std::int64_t f) { return static_cast<std::uint32_t>(((f & 0xFFFF) + 0x80) >> 8); };
  auto inside = [w, h](int x, int y) { return x >= 0 && y >= 0 && x + 1 < w && y + 1 < h; };
  for (int v = 0; v < h; ++v) {
    const double dy = v + 0.5 - cy;
    const double dx = 0.5 - cx;
    const double sx = cx + mirror * (dx * c + dy * s) - 0.5;
    const double sy = cy + (-dx * s + dy * c) - 0.5;
    auto fx = static_cast<std::int64_t>(std::llround(sx * kOne));
    auto fy = static_cast<std::int64_t>(std::llround(sy * kOne));
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(layout.at.y() + v)) + layout.at.x();
    auto one = [&](int u, std::int64_t px, std::int64_t py) {
      // Arithmetic shift floors negative positions too.
      const int x0 = static_cast<int>(px >> 16), y0 = static_cast<int>(py >> 16);
      const std::uint32_t wx = weight(px), wy = weight(py);
      if (inside(x0, y0)) {
        to[u] = Bilinear(base + y0 * stride + x0, stride, wx, wy) | 0xFF000000u;
      } else if (x0 < -1 || y0 < -1 || x0 >= w || y0 >= h) {
        to[u] = kWhite;
      } else {
        const std::uint32_t top = Blend(at(x0, y0), at(x0 + 1, y0), wx);
        to[u] = Blend(top, Blend(at(x0, y0 + 1), at(x0 + 1, y0 + 1), wx), wy) | 0xFF000000u;
      }
    };
    int u = 0;
#if defined(__SSE2__)
    for (; u + 1 < w; u += 2, fx += 2 * step_x, fy += 2 * step_y) {
      const std::int64_t gx = fx + step_x, gy = fy + step_y;
      const int xa = static_cast<int>(fx >> 16), ya = static_cast<int>(fy >> 16);
      const int xb = static_cast<int>(gx >> 16), yb = static_cast<int>(gy >> 16);
      if (inside(xa, ya) && inside(xb, yb)) {
        Bilinear2(base + ya * stride + xa, base + yb * stride + xb, stride, weight(fx), weight(fy), weight(gx),
                  weight(gy), to + u);
      } else {
        one(u, fx, fy);
        one(u + 1, gx, gy);
      }
    }
#endif
    for (; u < w; ++u, fx += step_x, fy += step_y) one(u, fx, fy);
  }
}

// Brightness then contrast: v * (100 + b) %, then mid-grey + (that - 128) *
// (100 + c) %, cut to 0..255. Both are linear, so the pair is one map
// v * gain + offset, worked out in 1/128ths (within a level of the exact
// value), 16 channels at a time in 16-bit lanes. The bias keeps every
// intermediate positive and below 65536: v * gain <= 255 * 185, |offset| < 3400.
void Adjust(QImage& image, int brightness, int contrast) {
  const double spread = (100.0 + contrast) / 100.0;
  const int gain = static_cast<int>(std::lround((100.0 + brightness) / 100.0 * spread * 128.0));
  constexpr int kBias = 4096;  // 32 levels in 1/128ths
  const int offset = static_cast<int>(std::lround((128.0 - 128.0 * spread) * 128.0)) + 64 + kBias;
  auto map = [gain, offset](int v) { return Within(((v * gain + offset) >> 7) - kBias / 128, 0, 255); };
  const int width = image.width(), height = image.height();
  const qsizetype row_bytes = static_cast<qsizetype>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = image.scanLine(y);
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i gain_lanes = _mm_set1_epi16(static_cast<short>(gain));
    const __m128i offset_lanes = _mm_set1_epi16(static_cast<short>(offset));
    const __m128i bias_lanes = _mm_set1_epi16(kBias / 128);
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](__m128i v) {
      return _mm_sub_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, gain_lanes), offset_lanes), 7), bias_lanes);
    };
    for (; i + 16 <= row_bytes; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i),
                       _mm_packus_epi16(lanes(_mm_unpacklo_epi8(bytes, zero)), lanes(_mm_unpackhi_epi8(bytes, zero))));
    }
#endif
    for (; i < row_bytes; ++i) line[i] = static_cast<std::uint8_t>(map(line[i]));
    // Alpha went through the map too: every pixel here is opaque.
    auto* pixels = reinterpret_cast<QRgb*>(line);
    for (int x = 0; x < width; ++x) pixels[x] |= 0xFF000000u;
  }
}

int ShorterSide(QSize size) { return std::min(size.width(), size.height()); }

QRect Placed(QSize picture, QSize item, const PictureProcessing& s) {
  const int margin = ShorterSide(picture) * s.watermark_margin / 100;
  const int column = static_cast<int>(s.watermark_position) % 3;
  const int row = static_cast<int>(s.watermark_position) / 3;
  auto along = [margin](int place, int room, int length) {
    if (place == 0) return margin;
    if (place == 1) return (room - length) / 2;
    return room - margin - length;
  };
  return QRect(along(column, picture.width(), item.width()), along(row, picture.height(), item.height()), item.width(),
               item.height());
}

struct TextLayout {
  QFont font;
  QString text;
  QRect rect;
};

// The font at the set height, smaller when the text would not fit between
// the margins, and the box the text is drawn in.
TextLayout LayOutText(QSize picture, const PictureProcessing& s) {
  TextLayout layout;
  layout.text = Q(s.watermark_text);
  if (!s.watermark_font.empty()) layout.font.setFamily(Q(s.watermark_font));
  const int shorter = ShorterSide(picture);
  int pixels = std::max(1, shorter * s.watermark_text_size / 100);
  layout.font.setPixelSize(pixels);
  const int room = std::max(1, picture.width() - 2 * (shorter * s.watermark_margin / 100));
  int width = QFontMetrics(layout.font).horizontalAdvance(layout.text);
  if (width > room) {
    pixels = std::max(1, static_cast<int>(static_cast<std::int64_t>(pixels) * room / width));
    layout.font.setPixelSize(pixels);
    width = QFontMetrics(layout.font).horizontalAdvance(layout.text);
  }
  layout.rect = Placed(picture, QSize(width, QFontMetrics(layout.font).height()), s);
  return layout;
}

QSize LogoSize(QSize picture, QSize logo, const PictureProcessing& s) {
  if (logo.isEmpty()) return {};
  const double longer = ShorterSide(picture) * s.logo_size / 100.0;
  const double scale = longer / std::max(logo.width(), logo.height());
  return QSize(std::max(1, static_cast<int>(std::lround(logo.width() * scale))),
               std::max(1, static_cast<int>(std::lround(logo.height() * scale))));
}

bool WantsText(const PictureProcessing& s) {
  return s.watermark && s.watermark_kind == WatermarkKind::Text && !s.watermark_text.empty();
}

bool WantsLogo(const PictureProcessing& s) {
  return s.watermark && s.watermark_kind == WatermarkKind::Logo && !s.logo_path.empty();
}

bool Adjusts(const PictureProcessing& s) { return s.adjust && (s.brightness != 0 || s.contrast != 0); }

bool Crops(const PictureProcessing& s) {
  return s.crop && (s.crop_top > 0 || s.crop_bottom > 0 || s.crop_left > 0 || s.crop_right > 0);
}

// Whether a picture of this size comes out different (a square picture is
// not changed by the padding alone, a crop that rounds to no pixel cuts
// nothing): such pictures are passed on as they are instead of re-encoded.
bool ChangesPicture(QSize size, const PictureProcessing& s, bool frame, bool logo) {
  return Moves(LayoutFor(size, s), size) || Adjusts(s) || frame || WantsText(s) || (WantsLogo(s) && logo);
}

}  // namespace

// Text needs the font machinery of a QGuiApplication; without one (a program
// without a screen that made none) the text is not drawn rather than crash.
bool CanDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool WantsTextWatermark(const PictureProcessing& settings) { return WantsText(settings); }

bool AnyProcessing(const PictureProcessing& settings) {
  const PictureProcessing s = ClampedProcessing(settings);
  return Crops(s) || s.mirror || (s.rotate && std::abs(s.rotate_degrees) >= kNoAngle) || s.pad_square || Adjusts(s) ||
         (s.frame && !s.frame_path.empty()) || WantsText(s) || WantsLogo(s);
}

PictureProcessing ClampedProcessing(PictureProcessing s) {
  for (double* side : {&s.crop_top, &s.crop_bottom, &s.crop_left, &s.crop_right})
    *side = Within(*side, 0.0, kMaxCropPercent);
  s.rotate_degrees = Within(s.rotate_degrees, -kMaxRotateDegrees, kMaxRotateDegrees);
  s.brightness = Within(s.brightness, -kMaxBrightnessPercent, kMaxBrightnessPercent);
  s.contrast = Within(s.contrast, -kMaxContrastPercent, kMaxContrastPercent);
  if (s.watermark_kind != WatermarkKind::Text && s.watermark_kind != WatermarkKind::Logo)
    s.watermark_kind = WatermarkKind::Text;
  s.watermark_text_size = Within(s.watermark_text_size, kMinWatermarkTextPercent, kMaxWatermarkTextPercent);
  s.watermark_colour &= 0xFFFFFFu;
  s.watermark_opacity = Within(s.watermark_opacity, 0, 100);
  s.logo_size = Within(s.logo_size, kMinLogoPercent, kMaxLogoPercent);
  s.watermark_position = static_cast<WatermarkPosition>(
      Within(static_cast<int>(s.watermark_position), 0, static_cast<int>(WatermarkPosition::BottomRight)));
  s.watermark_margin = Within(s.watermark_margin, 0, kMaxWatermarkMarginPercent);
  return s;
}

OverlayFile LoadOverlayFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {{}, OverlayProblem::Missing};
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {{}, OverlayProblem::Missing};
  if (size > kMaxOverlayFileBytes) return {{}, OverlayProblem::TooLarge};
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return {{}, OverlayProblem::Missing};
  if (!PictureAllocationsBounded(*bytes)) return {{}, OverlayProblem::TooLarge};
  // The size the file announces tells a picture beyond the bounds from one
  // that is no picture at all; the decode below refuses both alike.
  // Only the header is read, with the format its content shows (never one a
  // plug-in guesses).
  static constexpr const char* kFormatNames[] = {"", "jpeg", "png", "gif", "bmp", "tiff"};
  const PictureFormat format = SniffPictureFormat(*bytes);
  if (format == PictureFormat::None) return {{}, OverlayProblem::NotPicture};
  {
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kFormatNames[static_cast<int>(format)]);
    reader.setDecideFormatFromContent(false);
    const QSize announced = reader.canRead() ? reader.size() : QSize();
    if (announced.isValid() &&
        static_cast<std::int64_t>(announced.width()) * announced.height() > kMaxPicturePixels)
      return {{}, OverlayProblem::TooLarge};
  }
  std::optional<QImage> picture = DecodePicture(*bytes);
  if (!picture) return {{}, OverlayProblem::NotPicture};
  return {picture->convertToFormat(QImage::Format_ARGB32_Premultiplied), OverlayProblem::None};
}

QRect WatermarkRect(QSize picture, const PictureProcessing& settings, QSize logo_size_px) {
  const PictureProcessing s = ClampedProcessing(settings);
  QRect rect;
  if (WantsText(s) && CanDrawText())
    rect = LayOutText(picture, s).rect;
  else if (WantsLogo(s))
    rect = Placed(picture, LogoSize(picture, logo_size_px, s), s);
  return rect.intersected(QRect(QPoint(0, 0), picture));
}

PictureProcessor::PictureProcessor(const PictureProcessing& settings)
    : PictureProcessor(settings,
                       settings.frame && !settings.frame_path.empty()
                           ? LoadOverlayFile(ToPath(settings.frame_path)).picture
                           : QImage(),
                       WantsLogo(settings) ? LoadOverlayFile(ToPath(settings.logo_path)).picture : QImage()) {}

struct PictureProcessor::FrameCache {
  std::mutex lock;
  QImage scaled;
};

PictureProcessor::PictureProcessor(const PictureProcessing& settings, QImage frame, QImage logo)
    : settings_(ClampedProcessing(settings)), frame_cache_(std::make_shared<FrameCache>()) {
  const PictureProcessing& s = settings_;
  if (s.frame && !frame.isNull()) frame_ = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (WantsLogo(s) && !logo.isNull()) logo_ = logo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  active_ = Crops(s) || s.mirror || (s.rotate && std::abs(s.rotate_degrees) >= kNoAngle) || s.pad_square ||
            Adjusts(s) || !frame_.isNull() || WantsText(s) || !logo_.isNull();
}

QImage PictureProcessor::FrameAt(QSize size) const {
  if (frame_.size() == size) return frame_;
  std::lock_guard lock(frame_cache_->lock);
  if (frame_cache_->scaled.size() != size)
    frame_cache_->scaled = frame_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return frame_cache_->scaled;  // shared, only ever read
}

QImage PictureProcessor::Apply(const QImage& picture) const {
  if (picture.isNull()) return picture;
  QImage source = OpaqueRgb32(picture);
  if (source.isNull()) return picture;
  const PictureProcessing& s = settings_;

  Layout layout = LayoutFor(source.size(), s);
  // Only the white square makes a picture larger; it never passes the bound
  // every picture is held to: the picture is made smaller first.
  const std::int64_t canvas_pixels = static_cast<std::int64_t>(layout.canvas.width()) * layout.canvas.height();
  if (canvas_pixels > kMaxPicturePixels) {
    const double scale = std::sqrt(static_cast<double>(kMaxPicturePixels) / static_cast<double>(canvas_pixels));
    const QSize smaller(std::max(1, static_cast<int>(source.width() * scale)),
                        std::max(1, static_cast<int>(source.height() * scale)));
    source = source.scaled(smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    layout = LayoutFor(source.size(), s);
  }

  QImage out;
  if (!Moves(layout, source.size())) {
    out = source;
    out.detach();
  } else {
    out = QImage(layout.canvas, QImage::Format_RGB32);
    if (out.isNull()) return picture;
    if (layout.canvas != layout.kept.size()) out.fill(kWhite);
    if (layout.degrees != 0)
      CopyTurned(source, layout, out);
    else
      CopyStraight(source, layout, out);
  }

  if (Adjusts(s)) Adjust(out, s.brightness, s.contrast);

  const bool text = WantsText(s) && CanDrawText();
  const bool logo = WantsLogo(s) && !logo_.isNull();
  if (!frame_.isNull() || text || logo) {
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!frame_.isNull()) painter.drawImage(0, 0, FrameAt(out.size()));
    if (text || logo) {
      painter.setOpacity(s.watermark_opacity / 100.0);
      if (text) {
        const TextLayout layout_text = LayOutText(out.size(), s);
        // The glyphs stay inside the box the watermark is said to take.
        painter.setClipRect(layout_text.rect);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(layout_text.font);
        painter.setPen(QColor(static_cast<QRgb>(s.watermark_colour | 0xFF000000u)));
        painter.drawText(layout_text.rect, Qt::AlignCenter | Qt::TextSingleLine, layout_text.text);
      } else {
        painter.drawImage(Placed(out.size(), LogoSize(out.size(), logo_.size(), s), s), logo_);
      }
    }
  }
  return out;
}

std::string PictureProcessor::Process(std::string_view picture) const {
  if (!active_) return std::string(picture);
  std::optional<QImage> decoded = DecodePicture(picture);
  if (!decoded || !ChangesPicture(decoded->size(), settings_, !frame_.isNull(), !logo_.isNull()))
    return std::string(picture);
  std::string jpeg = EncodeJpegPicture(Apply(*decoded));
  return jpeg.empty() ? std::string(picture) : jpeg;
}

std::string ProcessPicture(std::string_view picture, const PictureProcessing& settings) {
  return PictureProcessor(settings).Process(picture);
}

}  // namespace qorvalin::platform
