#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// What a seller does to pictures before they are listed: cut off a border,
// mirror, straighten, pad to a square, lighten or darken, lay the store's
// frame over them, put a watermark on them. Every operation is off until it
// is switched on, and they run in the order of the fields below.
//
// Sizes are relative (percent of a side, of the shorter side), never pixels:
// the same settings give the same look on a 2000-pixel picture and on the
// small copy a preview works on.
namespace qorvalin::platform {

// The ranges of the settings. Values outside are clamped (ClampedProcessing)
// before any pixel is touched.
inline constexpr double kMaxCropPercent = 30;       // per side
inline constexpr double kMaxRotateDegrees = 10;     // either way
inline constexpr int kMaxBrightnessPercent = 20;    // either way
inline constexpr int kMaxContrastPercent = 20;      // either way
inline constexpr int kMinWatermarkTextPercent = 2;  // text height, percent of the shorter side
inline constexpr int kMaxWatermarkTextPercent = 30;
inline constexpr int kMinLogoPercent = 5;  // the logo's longer side, percent of the picture's shorter side
inline constexpr int kMaxLogoPercent = 100;
inline constexpr int kMaxWatermarkMarginPercent = 20;  // percent of the shorter side

enum class WatermarkKind : int { Text = 0, Logo = 1 };

// Reading order: the first row left to right, then the second, then the third.
enum class WatermarkPosition : int {
  TopLeft = 0, Top, TopRight,
  Left, Centre, Right,
  BottomLeft, Bottom, BottomRight,
};

struct PictureProcessing {
  // 1. Cut a border off, each side in percent of that side's length across
  //    (top and bottom of the height, left and right of the width).
  bool crop = false;
  double crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
  // 2. Swap left and right.
  bool mirror = false;
  // 3. Turn about the centre, positive clockwise; the picture keeps its size
  //    and the corners it uncovers are white.
  bool rotate = false;
  double rotate_degrees = 0;
  // 4. Put the picture in the middle of a white square as wide as its longer
  //    side (main and colour pictures; detail pictures keep their shape).
  bool pad_square = false;
  // 5. Brightness scales every channel by (100 + b) %, then contrast spreads
  //    the channels away from (or towards) mid-grey by (100 + c) %.
  bool adjust = false;
  int brightness = 0, contrast = 0;
  // 6. A picture (a PNG with transparency, the store's "主图边框") laid over
  //    the whole picture, stretched to its size.
  bool frame = false;
  std::string frame_path;
  // 7. A text or a logo at one of nine places, `watermark_margin` percent of
  //    the shorter side away from the edges it is placed at.
  bool watermark = false;
  WatermarkKind watermark_kind = WatermarkKind::Text;
  std::string watermark_text;
  std::string watermark_font;            // font family; empty: the system's default
  int watermark_text_size = 6;           // text height, percent of the shorter side
  std::uint32_t watermark_colour = 0;    // 0xRRGGBB
  int watermark_opacity = 60;            // percent, text and logo alike
  std::string logo_path;                 // a PNG with transparency
  int logo_size = 20;                    // the logo's longer side, percent of the shorter side
  WatermarkPosition watermark_position = WatermarkPosition::BottomRight;
  int watermark_margin = 3;

  bool operator==(const PictureProcessing&) const = default;
};

// True when any operation is switched on (a watermark counts only with a text
// or a logo file to show).
bool AnyProcessing(const PictureProcessing& settings);
// A text watermark is switched on with a text to draw.
bool WantsTextWatermark(const PictureProcessing& settings);
// Whether this program can draw text into pictures: it needs a
// QGuiApplication (an offscreen one will do).
bool CanDrawText();

// Every value within its range (a NaN counts as 0).
PictureProcessing ClampedProcessing(PictureProcessing settings);

// What is wrong with a frame or logo file.
enum class OverlayProblem {
  None,
  Missing,     // no such file, or not a regular file
  NotPicture,  // no decoder reads it
  TooLarge,    // beyond the bounds every picture is held to (picture.h)
};

// Reads and decodes a frame or logo file through the bounded decoders; the
// picture premultiplied, ready to be drawn, or why it cannot be used.
struct OverlayFile {
  QImage picture;
  OverlayProblem problem = OverlayProblem::None;
};
OverlayFile LoadOverlayFile(const std::filesystem::path& path);

// The rectangle the watermark takes on a picture of this size (empty when the
// settings put no watermark there): what the watermark changes lies inside it.
// The logo's aspect is that of `logo_size_px`.
QRect WatermarkRect(QSize picture, const PictureProcessing& settings, QSize logo_size_px = {});

// The operations of one set of settings, with the frame and logo decoded once
// so that a run or a preview pays for them only when the settings change. Safe
// to use from several threads at once.
class PictureProcessor {
 public:
  PictureProcessor() = default;
  explicit PictureProcessor(const PictureProcessing& settings);
  // The same with the frame and logo already loaded (LoadOverlayFile), for a
  // preview whose settings change with every slider step.
  PictureProcessor(const PictureProcessing& settings, QImage frame, QImage logo);

  const PictureProcessing& settings() const { return settings_; }
  // False when nothing would change: Process then gives the bytes back as they are.
  bool Active() const { return active_; }

  // The operations applied to decoded pixels. The result has no transparency
  // (a transparent picture is laid on white first).
  QImage Apply(const QImage& picture) const;

  // The operations applied to an encoded picture, the result encoded as JPEG
  // as ReencodePicture encodes. The bytes come back unchanged when nothing is
  // switched on or they cannot be decoded; a picture whose square would pass
  // kMaxPicturePixels is made smaller first, never larger than the bound.
  std::string Process(std::string_view picture) const;

 private:
  // The frame at the size of the last picture it was laid on: the pictures of
  // one kind in a run mostly share a size, so it is scaled once, not per picture.
  QImage FrameAt(QSize size) const;

  struct FrameCache;
  PictureProcessing settings_;
  bool active_ = false;
  QImage frame_;
  QImage logo_;
  std::shared_ptr<FrameCache> frame_cache_;
};

// PictureProcessor(settings).Process(picture), for a single picture.
std::string ProcessPicture(std::string_view picture, const PictureProcessing& settings);

}  // namespace qorvalin::platform
