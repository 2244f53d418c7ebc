/*
 * Tests PictureProcessor, built from a PictureProcessing settings struct, on five fronts: geometry
 * and colour on QImages through Apply, frames and watermarks from overlay files, encoded bytes
 * through ProcessPicture and Process, sharing one processor across threads, and the pixel bound.
 * The suite creates one QGuiApplication, which text watermarks need for fonts. Each test gets its
 * own QTemporaryDir, and Write puts overlay files in it. Most checks use the Coordinates pattern,
 * so any moved pixel shows where it came from.
 */
#include "platform/picture_processing.h"

#include "platform/file_io.h"
#include "platform/picture.h"
#include "support/processing_fixtures.h"
#include "support/test_pictures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qorvalin::platform {
namespace {

using testing::DecodeImage;
using testing::EncodeImage;
using testing::MakePicture;

// Every pixel tells where it came from: red from x, green from y.
QImage Coordinates(int width, int height) {
  // RGB32 has no alpha, so every pixel reads back with alpha 255 and compares exactly with qRgb
  // values. Width and height must be at least 2 or the scaling divides by zero; at width 40, x = 4
  // gives red 4 * 255 / 39 = 26 and x = 39 gives 255.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / (width - 1), y * 255 / (height - 1), 77));
  return image;
}

// An exact match, alpha included, so a near-white from blending or rounding counts as not white.
bool White(QRgb p) { return p == qRgb(255, 255, 255); }

// Text watermarks need the font machinery of a GUI application.
class PictureProcessingTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test and creates the application only if none exists. The
  // offscreen platform needs no display, but a QT_QPA_PLATFORM already set is respected.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      // Qt keeps argc and argv for the application's whole life, so they are static rather than
      // locals that vanish when this function returns.
      static int argc = 1;
      static char name[] = "test_platform";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);  // lives as long as the test program
    }
  }

  // EXPECT rather than ASSERT, so a failed write is reported but the path is still returned and
  // the caller goes on.
  std::filesystem::path Write(const char* name, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(dir_.path().toStdString()) / name;
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
  }

  // Removed with its contents when the fixture is destroyed, so no test sees another test's files.
  QTemporaryDir dir_;
};

TEST_F(PictureProcessingTest, GeometryMovesThePixelsItSays) {
  struct Case {
    const char* name;
    QSize source;
    std::function<void(PictureProcessing&)> set;
    QSize result;
    std::function<void(const QImage& source, const QImage& out)> check;
  };
  const Case cases[] = {
      {"crop removes the given rows and columns", {40, 20},
       [](PictureProcessing& s) {
         // Crop amounts are percentages of the side they cut: top 10 of 20 rows is 2 rows, left 10
         // of 40 columns is 4 columns, and so on, which leaves 40 - 6 = 34 by 20 - 3 = 17.
         s.crop = true;
         s.crop_top = 10;     // 2 rows
         s.crop_bottom = 5;   // 1 row
         s.crop_left = 10;    // 4 columns
         s.crop_right = 5;    // 2 columns
       },
       {34, 17},
       [](const QImage& in, const QImage& out) {
         for (int y = 0; y < out.height(); ++y)
           for (int x = 0; x < out.width(); ++x) ASSERT_EQ(out.pixel(x, y), in.pixel(x + 4, y + 2)) << x << "," << y;
       }},
      {"mirror swaps columns", {40, 20}, [](PictureProcessing& s) { s.mirror = true; }, {40, 20},
       [](const QImage& in, const QImage& out) {
         for (int y = 0; y < out.height(); ++y)
           for (int x = 0; x < out.width(); ++x) ASSERT_EQ(out.pixel(x, y), in.pixel(39 - x, y)) << x << "," << y;
       }},
      {"crop then mirror", {40, 20},
       [](PictureProcessing& s) {
         // Cropping 4 columns off the left leaves 36; mirroring sends output column x to cropped
         // column 35 - x, which is source column 39 - x.
         s.crop = true;
         s.crop_left = 10;
         s.mirror = true;
       },
       {36, 20},
       [](const QImage& in, const QImage& out) {
         for (int x = 0; x < out.width(); ++x) ASSERT_EQ(out.pixel(x, 5), in.pixel(39 - x, 5)) << x;
       }},
      {"pad puts a wide picture between white bands above and below", {40, 20},
       [](PictureProcessing& s) { s.pad_square = true; },
       {40, 40},
       [](const QImage& in, const QImage& out) {
         // A 40 x 20 picture padded to 40 x 40 gets (40 - 20) / 2 = 10 white rows above and 10
         // below.
         for (int y = 0; y < 40; ++y)
           for (int x = 0; x < 40; ++x) {
             if (y < 10 || y >= 30)
               ASSERT_TRUE(White(out.pixel(x, y))) << x << "," << y;
             else
               ASSERT_EQ(out.pixel(x, y), in.pixel(x, y - 10)) << x << "," << y;
           }
       }},
      {"pad puts a tall picture between white bands left and right", {15, 40},
       [](PictureProcessing& s) { s.pad_square = true; },
       {40, 40},
       [](const QImage& in, const QImage& out) {
         // (40 - 15) / 2 = 12 columns on the left, 13 on the right.
         for (int x = 0; x < 40; ++x) {
           if (x < 12 || x >= 27)
             ASSERT_TRUE(White(out.pixel(x, 20))) << x;
           else
             ASSERT_EQ(out.pixel(x, 20), in.pixel(x - 12, 20)) << x;
         }
       }},
      {"a turn keeps the size, whitens the corners and keeps the middle", {60, 60},
       [](PictureProcessing& s) {
         s.rotate = true;
         s.rotate_degrees = 10;
       },
       {60, 60},
       [](const QImage& in, const QImage& out) {
         // Every pixel against the definition in floating point: the pixel's
         // centre turned back about the picture's centre, the bilinear mean
         // there, points off the picture white.
         const double a = -10 * 3.14159265358979323846 / 180;
         // Points outside the source count as 255, the same white the turned picture's uncovered
         // corners must show.
         auto channel = [&](int x, int y, int shift) {
           if (x < 0 || y < 0 || x >= 60 || y >= 60) return 255.0;
           return static_cast<double>((in.pixel(x, y) >> shift) & 0xFF);
         };
         for (int v = 0; v < 60; ++v)
           for (int u = 0; u < 60; ++u) {
             // Pixel centres sit at +0.5, are turned back by 10 degrees about the centre (30, 30),
             // then shifted back by 0.5 into pixel-index space, where bilinear weights fx and fy
             // apply. A tolerance of 2 levels allows for rounding.
             const double dx = u + 0.5 - 30, dy = v + 0.5 - 30;
             const double sx = 30 + dx * std::cos(a) - dy * std::sin(a) - 0.5;
             const double sy = 30 + dx * std::sin(a) + dy * std::cos(a) - 0.5;
             const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
             const double fx = sx - x0, fy = sy - y0;
             for (int shift : {0, 8, 16}) {
               const double expected =
                   (channel(x0, y0, shift) * (1 - fx) + channel(x0 + 1, y0, shift) * fx) * (1 - fy) +
                   (channel(x0, y0 + 1, shift) * (1 - fx) + channel(x0 + 1, y0 + 1, shift) * fx) * fy;
               ASSERT_NEAR((out.pixel(u, v) >> shift) & 0xFF, expected, 2.0) << u << "," << v << " shift " << shift;
             }
           }
         // Turning a square by 10 degrees about its centre leaves every corner outside the source,
         // so all four must be white.
         for (QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 59), QPoint(59, 59)})
           EXPECT_TRUE(White(out.pixel(corner))) << corner.x() << "," << corner.y();
         // The middle pixel turns about itself.
         EXPECT_NEAR(qRed(out.pixel(30, 30)), qRed(in.pixel(30, 30)), 3);
         EXPECT_NEAR(qGreen(out.pixel(30, 30)), qGreen(in.pixel(30, 30)), 3);
         // Clockwise: right of the middle, the picture now shows what lay above it (less green).
         EXPECT_LT(qGreen(out.pixel(55, 30)), qGreen(in.pixel(55, 30)) - 5);
         EXPECT_NEAR(qRed(out.pixel(55, 30)), qRed(in.pixel(55, 30)), 6);
       }},
      {"brightness and contrast follow the stated formula within a level", {40, 20},
       [](PictureProcessing& s) {
         // Brightness 20 scales by 1.2; contrast -10 then scales the distance from 128 by 0.9. For
         // red 100: 100 * 1.2 = 120, (120 - 128) * 0.9 + 128 = 120.8.
         s.adjust = true;
         s.brightness = 20;
         s.contrast = -10;
       },
       {40, 20},
       [](const QImage& in, const QImage& out) {
         for (int x = 0; x < 40; ++x) {
           const int v = qRed(in.pixel(x, 3));
           const double expected = std::clamp((v * 1.2 - 128) * 0.9 + 128, 0.0, 255.0);
           ASSERT_NEAR(qRed(out.pixel(x, 3)), expected, 1.0) << v;
           ASSERT_EQ(qAlpha(out.pixel(x, 3)), 255);
         }
       }},
  };
  // A fatal ASSERT inside a check lambda leaves only that lambda, so the later cases still run;
  // SCOPED_TRACE names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureProcessing settings;
    c.set(settings);
    const QImage source = Coordinates(c.source.width(), c.source.height());
    const QImage out = PictureProcessor(settings).Apply(source);
    ASSERT_EQ(out.size(), c.result);
    c.check(source, out);
  }
}

// At (1, 1) and (78, 40) the frame's band colour must show, and the band is 4 pixels wide after
// the 2x stretch. The inner points must keep the source pixel, and the badge at (8, 8) must be a
// blend.
TEST_F(PictureProcessingTest, FrameLeavesThePictureVisibleWhereItIsTransparent) {
  // A 40 x 40 frame with a 2-pixel band, stretched over an 80 x 80 picture:
  // the band becomes 4 pixels.
  const auto frame = Write("frame.png", EncodeImage(testing::FrameImage(40, 40, 2), "png"));
  PictureProcessing settings;
  settings.frame = true;
  settings.frame_path = frame.string();
  const QImage source = Coordinates(80, 80);
  const QImage out = PictureProcessor(settings).Apply(source);
  ASSERT_EQ(out.size(), source.size());
  EXPECT_EQ(out.pixel(1, 1), qRgb(200, 20, 40));
  EXPECT_EQ(out.pixel(78, 40), qRgb(200, 20, 40));
  for (QPoint inside : {QPoint(40, 40), QPoint(60, 20), QPoint(10, 70), QPoint(72, 72)})
    EXPECT_EQ(out.pixel(inside), source.pixel(inside)) << inside.x() << "," << inside.y();
  // The half-transparent badge: between the picture and the badge's colour.
  const QRgb badge = out.pixel(8, 8);
  EXPECT_GT(qRed(badge), qRed(source.pixel(8, 8)));
  EXPECT_LT(qRed(badge), 250);
}

TEST_F(PictureProcessingTest, WatermarkChangesOnlyItsRectangle) {
  QImage logo(50, 25, QImage::Format_ARGB32);
  logo.fill(qRgba(0, 0, 200, 255));
  const auto logo_file = Write("logo.png", EncodeImage(logo, "png"));
  const QImage source = Coordinates(200, 160);

  struct Case {
    WatermarkKind kind;
    WatermarkPosition position;
    QRect expected;  // empty: only placed near the corner or middle it names
  };
  // Logo: longer side 20 % of the shorter side (160) = 32, so 32 x 16; margin 5 % = 8.
  const Case cases[] = {
      {WatermarkKind::Logo, WatermarkPosition::BottomRight, QRect(200 - 8 - 32, 160 - 8 - 16, 32, 16)},
      {WatermarkKind::Logo, WatermarkPosition::TopLeft, QRect(8, 8, 32, 16)},
      {WatermarkKind::Logo, WatermarkPosition::Centre, QRect(84, 72, 32, 16)},
      {WatermarkKind::Text, WatermarkPosition::BottomRight, {}},
      {WatermarkKind::Text, WatermarkPosition::Top, {}},
  };
  // For Centre the rectangle is ((200 - 32) / 2, (160 - 16) / 2) = (84, 72); text rectangles
  // depend on the font, so only their placement is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.position));
    PictureProcessing settings;
    settings.watermark = true;
    settings.watermark_kind = c.kind;
    settings.watermark_text = "店铺 QV";
    settings.watermark_text_size = 10;
    settings.watermark_colour = 0xFFFF00;
    settings.watermark_opacity = 100;
    settings.logo_path = logo_file.string();
    settings.logo_size = 20;
    settings.watermark_position = c.position;
    settings.watermark_margin = 5;
    const QImage out = PictureProcessor(settings).Apply(source);
    // WatermarkRect is given the logo's own size. Every changed pixel must lie inside the
    // rectangle it returns, and at opacity 100 more than a tenth of that rectangle must change.
    const QRect rect = WatermarkRect(source.size(), settings, logo.size());
    if (!c.expected.isEmpty()) EXPECT_EQ(rect, c.expected);
    ASSERT_FALSE(rect.isEmpty());
    int changed = 0;
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x)
        if (out.pixel(x, y) != source.pixel(x, y)) {
          ++changed;
          ASSERT_TRUE(rect.contains(x, y)) << x << "," << y;
        }
    EXPECT_GT(changed, rect.width() * rect.height() / 10);
    if (c.position == WatermarkPosition::BottomRight) {
      // QRect's right() and bottom() are inclusive, hence the + 1 to get the edge just past the
      // rectangle.
      EXPECT_EQ(rect.right() + 1, 200 - 8);  // right against the margin
      EXPECT_LE(rect.bottom() + 1, 160 - 8);
      EXPECT_GT(rect.top(), 80);
    }
    if (c.position == WatermarkPosition::Top) {
      EXPECT_EQ(rect.top(), 8);
      EXPECT_NEAR(rect.center().x(), 100, 2);
    }
  }
}

TEST_F(PictureProcessingTest, EncodedPicturesAndWhatPassesUnchanged) {
  PictureProcessing pad;
  pad.pad_square = true;
  const std::string wide = MakePicture({.width = 300, .height = 200, .format = "jpeg"});
  const std::string square = MakePicture({.width = 200, .height = 200, .format = "png"});

  // Processed: a JPEG of the padded size.
  const std::string padded = ProcessPicture(wide, pad);
  EXPECT_TRUE(testing::IsJpeg(padded));
  EXPECT_EQ(DecodeImage(padded).size(), QSize(300, 300));
  // Padding 300 x 200 to 300 x 300 puts 50 white rows on top, so (150, 10) is white; JPEG loss is
  // allowed down to 250.
  EXPECT_GE(qRed(DecodeImage(padded).pixel(150, 10)), 250);

  // Passed on byte for byte: nothing switched on, nothing to change, bytes
  // that are no picture, a frame file that is missing.
  PictureProcessing missing_frame;
  missing_frame.frame = true;
  missing_frame.frame_path = (std::filesystem::path(dir_.path().toStdString()) / "absent.png").string();
  EXPECT_EQ(ProcessPicture(wide, {}), wide);
  // A picture that is already square gives padding nothing to do, so the original bytes come back
  // rather than a re-encoded JPEG.
  EXPECT_EQ(ProcessPicture(square, pad), square);
  EXPECT_EQ(ProcessPicture("not a picture at all", pad), "not a picture at all");
  EXPECT_EQ(ProcessPicture(wide.substr(0, 2), pad), wide.substr(0, 2));
  EXPECT_EQ(ProcessPicture(wide, missing_frame), wide);
  // With its only operation impossible, the processor reports itself inactive, which is why
  // ProcessPicture handed back the bytes above.
  EXPECT_FALSE(PictureProcessor(missing_frame).Active());

  // Transparency is laid on white before anything else.
  const std::string clear = EncodeImage(testing::PatternImage({.width = 60, .height = 30, .alpha = true}), "png");
  // 60 x 30 padded to 60 x 60 leaves 15 band rows above the picture, and row 2 falls in that band.
  const QImage flat = DecodeImage(ProcessPicture(clear, pad));
  ASSERT_EQ(flat.size(), QSize(60, 60));
  EXPECT_GE(qBlue(flat.pixel(30, 2)), 250);
}

TEST_F(PictureProcessingTest, OneProcessorServesSeveralThreadsAtOnce) {
  // A run prepares pictures on several threads with one processor per kind.
  const auto frame = Write("frame.png", EncodeImage(testing::FrameImage(300, 300, 12), "png"));
  // Const and shared by reference across all four threads, each of which runs Process three times
  // on the same input.
  const PictureProcessor processor(testing::EveryOperation(frame.string()));
  ASSERT_TRUE(processor.Active());
  const std::string picture = MakePicture({.width = 300, .height = 240, .format = "jpeg"});
  const std::string alone = processor.Process(picture);
  ASSERT_NE(alone, picture);
  std::vector<std::string> results(4);
  {
    std::vector<std::jthread> threads;
    for (std::string& result : results)
      threads.emplace_back([&] {
        for (int i = 0; i < 3; ++i) result = processor.Process(picture);
      });
  }
  for (const std::string& result : results) EXPECT_EQ(result, alone);
}

// The padded side is shrunk so the square stays within kMaxPicturePixels, yet above 7900 so the
// picture is not cut down needlessly.
TEST_F(PictureProcessingTest, TheSquareNeverPassesThePixelBound) {
  // 8100 x 100 padded would be 8100 x 8100 = 65.6 megapixels.
  QImage wide(8100, 100, QImage::Format_RGB32);
  wide.fill(qRgb(10, 20, 30));
  PictureProcessing pad;
  pad.pad_square = true;
  const QImage out = PictureProcessor(pad).Apply(wide);
  EXPECT_EQ(out.width(), out.height());
  EXPECT_LE(static_cast<std::int64_t>(out.width()) * out.height(), kMaxPicturePixels);
  EXPECT_GT(out.width(), 7900);
}

// A picture is loaded exactly when the problem is None. Cut or non-picture bytes give NotPicture.
// A 9000 x 9000 picture (81 megapixels) and a chunk declaring 1.8 GB give TooLarge. An absent path
// and a folder give Missing.
TEST_F(PictureProcessingTest, OverlayFilesAreCheckedBeforeUse) {
  QImage frame = testing::FrameImage(30, 30, 3);
  const struct {
    const char* name;
    std::string bytes;
    OverlayProblem problem;
  } cases[] = {
      {"frame.png", EncodeImage(frame, "png"), OverlayProblem::None},
      {"notes.txt", "a frame it is not", OverlayProblem::NotPicture},
      {"cut.png", EncodeImage(frame, "png").substr(0, 40), OverlayProblem::NotPicture},
      {"huge.png", testing::HugeBlankPng(9000), OverlayProblem::TooLarge},  // 81 megapixels
      {"chunk.png", testing::PngDeclaringChunk("tEXt", 1'800'000'000), OverlayProblem::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OverlayFile loaded = LoadOverlayFile(Write(c.name, c.bytes));
    EXPECT_EQ(loaded.problem, c.problem);
    EXPECT_EQ(loaded.picture.isNull(), c.problem != OverlayProblem::None);
  }
  EXPECT_EQ(LoadOverlayFile(std::filesystem::path(dir_.path().toStdString()) / "absent.png").problem,
            OverlayProblem::Missing);
  EXPECT_EQ(LoadOverlayFile(dir_.path().toStdString()).problem, OverlayProblem::Missing);  // a folder
}

}  // namespace
}  // namespace qorvalin::platform
