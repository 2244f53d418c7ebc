#include "platform/picture.h"

#include "platform/file_io.h"
#include "support/allocation_probe.h"
#include "support/test_pictures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <cmath>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace qorvalin::platform {
namespace {

using testing::DecodeImage;
using testing::IsJpeg;
using testing::IsPng;
using testing::MakePicture;
using testing::PictureSpec;

TEST(Picture, EveryFormatDecodesMeasuresAndReencodesAsJpeg) {
  for (const char* format : {"jpeg", "png", "gif", "bmp", "tiff"}) {
    SCOPED_TRACE(format);
    std::string bytes = MakePicture({.width = 123, .height = 45, .format = format});
    ASSERT_FALSE(bytes.empty()) << "writer for this format missing";
    EXPECT_EQ(PictureWidth(bytes), 123);
    EXPECT_EQ(PictureHeight(bytes), 45);
    std::string target = "untouched";
    ASSERT_TRUE(ReencodePicture(bytes, target));
    EXPECT_TRUE(IsJpeg(target));
    QImage back = DecodeImage(target);
    EXPECT_EQ(back.size(), QSize(123, 45));
  }
}

TEST(Picture, ReencodeInPlaceReplacesTheSameBuffer) {
  std::string picture = MakePicture({.width = 64, .height = 32, .format = "png"});
  ASSERT_TRUE(ReencodePicture(picture, picture));
  EXPECT_TRUE(IsJpeg(picture));
  EXPECT_EQ(DecodeImage(picture).size(), QSize(64, 32));
}

TEST(Picture, TransparencyIsFlattenedOntoWhite) {
  QImage clear(40, 40, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  std::string jpeg;
  ASSERT_TRUE(ReencodePicture(testing::EncodeImage(clear, "png"), jpeg));
  QColor pixel = DecodeImage(jpeg).pixelColor(20, 20);
  EXPECT_GE(pixel.red(), 250);
  EXPECT_GE(pixel.green(), 250);
  EXPECT_GE(pixel.blue(), 250);

  // Scaling keeps the alpha in the PNG; the JPEG path flattens it the same way.
  std::string scaled = ScalePicture(testing::EncodeImage(clear, "png"), 10, 10);
  EXPECT_TRUE(DecodeImage(scaled).hasAlphaChannel());
  QColor scaled_pixel = DecodeImage(ScalePictureToJpeg(testing::EncodeImage(clear, "png"), 10, 10)).pixelColor(5, 5);
  EXPECT_GE(scaled_pixel.red(), 250);
}

TEST(Picture, ScaleGivesExactSizeAsPng) {
  std::string source = MakePicture({.width = 300, .height = 200, .format = "jpeg"});
  struct Case {
    int w, h;
    QSize expected;
  };
  for (Case c : {Case{481, 481, {481, 481}}, Case{50, 400, {50, 400}}, Case{0, 10, {300, 10}},
                 Case{-1, 0, {300, 200}}, Case{1, 1, {1, 1}}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::string png = ScalePicture(source, c.w, c.h);
    ASSERT_TRUE(IsPng(png));
    EXPECT_EQ(DecodeImage(png).size(), c.expected);
    std::string jpeg = ScalePictureToJpeg(source, c.w, c.h);
    ASSERT_TRUE(IsJpeg(jpeg));
    EXPECT_EQ(DecodeImage(jpeg).size(), c.expected);
  }
  // Scaling up beyond the pixel limit is refused rather than allocated.
  EXPECT_TRUE(ScalePicture(source, 100000, 100000).empty());
}

TEST(Picture, BadPicturesAreNeitherMeasuredNorChanged) {
  std::string jpeg = MakePicture({.width = 200, .height = 200, .format = "jpeg"});
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"two bytes", "\xFF\xD8"},
      {"jpeg header only", jpeg.substr(0, 20)},
      {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="500" height="500"><rect width="500" height="500"/></svg>)"},
      {"html", "<html><body>404 Not Found</body></html>"},
      {"20000 x 20000 png", testing::HugeBlankPng(20000)},
      // Pictures of other formats, which Qt's plug-ins would read.
      {"webp", MakePicture({.width = 20, .height = 20, .format = "webp"})},
      {"icon file", MakePicture({.width = 32, .height = 32, .format = "ico"})},
      {"Apple icon file", MakePicture({.width = 32, .height = 32, .format = "icns"})},
  };
  for (const char* format : {"webp", "ico", "icns"})  // pictures Qt itself reads
    ASSERT_EQ(testing::PictureFormat(MakePicture({.width = 20, .height = 20, .format = format})), format);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodePictureBounded(c.bytes));
    EXPECT_EQ(PictureWidth(c.bytes), 0);
    EXPECT_EQ(PictureHeight(c.bytes), 0);
    std::string target = "kept";
    EXPECT_FALSE(ReencodePicture(c.bytes, target));
    EXPECT_EQ(target, "kept");
    EXPECT_TRUE(ScalePicture(c.bytes, 481, 481).empty());
    EXPECT_TRUE(ScalePictureToJpeg(c.bytes, 481, 481).empty());
  }
}

// Pictures that declare more than they hold: each is undecodable, and no
// operation ever asks for the memory the declaration names.
TEST(Picture, HostileDeclarationsAreRefusedBeforeTheirAllocation) {
  using testing::PngDeclaringChunk;
  constexpr std::uint32_t k18GB = 1'800'000'000;
  struct Case {
    const char* name;
    std::string bytes;
    bool png_chunk_refused = true;  // by the chunk walk itself
  };
  const Case cases[] = {
      {"text chunk of 1.8 GB", PngDeclaringChunk("tEXt", k18GB)},
      {"compressed text chunk", PngDeclaringChunk("zTXt", k18GB)},
      {"colour profile", PngDeclaringChunk("iCCP", k18GB)},
      {"private chunk", PngDeclaringChunk("quIt", k18GB)},
      {"text chunk after the pixels", PngDeclaringChunk("tEXt", k18GB, true)},
      {"just over the chunk bound", PngDeclaringChunk("tEXt", kMaxPngChunkBytes + 1)},
      {"81 megapixels", testing::HugeBlankPng(9000), false},
      // The same 132 bytes inside icon files: Qt's icon plug-ins hand them to
      // a PNG reader of their own.
      {"icon file holding the text chunk", testing::IconFileHolding(PngDeclaringChunk("tEXt", k18GB)), false},
      {"Apple icon file holding it", testing::AppleIconFileHolding(PngDeclaringChunk("tEXt", k18GB)), false},
  };
  ASSERT_EQ(cases[0].bytes.size(), 132u);
  ASSERT_EQ(cases[7].bytes.size(), 154u);
  ASSERT_EQ(cases[8].bytes.size(), 148u);
  std::string pattern = (std::filesystem::temp_directory_path() / "qv_hostile_XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder / "hostile.png";
    ASSERT_TRUE(WriteWholeFile(file, c.bytes));
    const std::size_t largest = testing::LargestAllocationDuring([&] {
      EXPECT_NE(PictureAllocationsBounded(c.bytes), c.png_chunk_refused);
      EXPECT_FALSE(DecodePictureBounded(c.bytes));
      EXPECT_EQ(MeasurePicture(c.bytes).width, 0);
      EXPECT_EQ(PictureWidth(file.string()), 0);
      std::string target = "kept";
      EXPECT_FALSE(ReencodePicture(c.bytes, target));
      EXPECT_EQ(target, "kept");
      EXPECT_TRUE(ScalePicture(c.bytes, 481, 481).empty());
      EXPECT_TRUE(ScalePictureToJpeg(c.bytes, 800, 600).empty());
    });
    if (testing::AllocationProbeAvailable()) EXPECT_LT(largest, 64u << 20);
  }
  std::filesystem::remove_all(folder);

  // Real pictures with text and colour data of ordinary size still decode.
  QImage image = testing::PatternImage({.width = 300, .height = 200});
  image.setText("Comment", QString(100000, QChar('c')));
  const std::string with_text = testing::EncodeImage(image, "png");
  EXPECT_TRUE(PictureAllocationsBounded(with_text));
  EXPECT_EQ(PictureWidth(with_text), 300);
  std::string target;
  EXPECT_TRUE(ReencodePicture(with_text, target));
}

// Peak signal-to-noise ratio of `picture` against `reference`, in dB, over
// the three colour channels; both must have the same size.
double Psnr(const QImage& picture, const QImage& reference) {
  const QImage a = picture.convertToFormat(QImage::Format_RGB32), b = reference.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size() || a.isNull()) return 0;
  double squared = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int dr = qRed(la[x]) - qRed(lb[x]), dg = qGreen(la[x]) - qGreen(lb[x]), db = qBlue(la[x]) - qBlue(lb[x]);
      squared += dr * dr + dg * dg + db * db;
    }
  }
  const double mse = squared / (3.0 * a.width() * a.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

QImage OnWhite(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter(&flat).drawImage(0, 0, image);
  return flat;
}

// The way pictures were made before JPEG went through TurboJPEG: Qt's reader,
// its smooth scaling and its writer at their defaults.
std::string QtPath(const std::string& picture, QSize size) {
  QImage image = DecodeImage(picture);
  if (size.isValid() && image.size() != size)
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return testing::EncodeImage(OnWhite(image), "jpeg");
}

// Against the ideal result (the source at full size, scaled smoothly), the
// pictures made now lose at most 1 dB to those made the old way, reduced
// decoding included, and come out at the size and in the form they did.
TEST(Picture, QualityWithinOneDecibelOfTheQtPath) {
  struct Case {
    const char* name;
    std::string source;
    QSize size;  // invalid: re-encoded at its own size
  };
  QImage grey = testing::PatternImage({.width = 900, .height = 700}).convertToFormat(QImage::Format_Grayscale8);
  const Case cases[] = {
      {"2000 x 2000 main picture re-encoded", MakePicture({.width = 2000, .height = 2000, .quality = 92}), {}},
      {"750 x 2000 detail picture to 750 x 1500", MakePicture({.width = 750, .height = 2000, .quality = 90}), {750, 1500}},
      {"2000 x 2000 to 481 x 481 (quarter-size decode)", MakePicture({.width = 2000, .height = 2000, .quality = 92}), {481, 481}},
      {"1300 x 1000 to 600 x 481 (half-size decode)", MakePicture({.width = 1300, .height = 1000}), {600, 481}},
      {"grey picture to 400 x 300", testing::EncodeImage(grey, "jpeg"), {400, 300}},
      {"PNG re-encoded", MakePicture({.width = 700, .height = 500, .format = "png", .noise = 40}), {}},
      {"PNG with transparency to 300 x 300", MakePicture({.width = 600, .height = 600, .format = "png", .alpha = true}), {300, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage ideal = OnWhite(DecodeImage(c.source));
    if (c.size.isValid()) ideal = ideal.scaled(c.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::string now;
    if (c.size.isValid()) {
      now = ScalePictureToJpeg(c.source, c.size.width(), c.size.height());
    } else {
      ASSERT_TRUE(ReencodePicture(c.source, now));
    }
    ASSERT_TRUE(IsJpeg(now));
    const QImage made = DecodeImage(now);
    ASSERT_EQ(made.size(), ideal.size());
    EXPECT_EQ(made.isGrayscale(), ideal.isGrayscale());
    const double before = Psnr(DecodeImage(QtPath(c.source, c.size)), ideal);
    const double after = Psnr(made, ideal);
    EXPECT_GT(after, before - 1.0) << "before " << before << " dB, now " << after << " dB";
    std::printf("%-48s before %.2f dB, now %.2f dB\n", c.name, before, after);
    // The same encoder settings: about the same number of bytes.
    const double ratio = static_cast<double>(now.size()) / static_cast<double>(QtPath(c.source, c.size).size());
    EXPECT_GT(ratio, 0.8);
    EXPECT_LT(ratio, 1.25);
  }
}

// An 8-bit RGB PNG whose rows use the five filters in turn over random bytes
// (every byte string is valid filtered data), its pixel data cut into chunks
// of `piece` bytes. `palette` adds a suggested palette, which changes nothing
// of the pixels but sends the picture down the libpng reader.
std::string FilteredPng(int width, int height, bool palette, std::size_t piece) {
  std::mt19937 random(static_cast<unsigned>(width * 31 + height));
  QByteArray raw;
  for (int y = 0; y < height; ++y) {
    raw.append(static_cast<char>(y % 5));
    for (int x = 0; x < width * 3; ++x) raw.append(static_cast<char>(random() & 0xFF));
  }
  const QByteArray packed = qCompress(raw, 6);
  const std::string_view data(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4));
  std::string ihdr;
  testing::detail::PutBigEndian(ihdr, static_cast<std::uint32_t>(width));
  testing::detail::PutBigEndian(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  testing::detail::PutChunk(png, "IHDR", ihdr);
  if (palette) testing::detail::PutChunk(png, "PLTE", std::string(6, '\x40'));
  testing::detail::PutChunk(png, "tIME", std::string("\x07\xE8\x01\x02\x03\x04\x05", 7));
  for (std::size_t at = 0; at < data.size(); at += piece) testing::detail::PutChunk(png, "IDAT", data.substr(at, piece));
  testing::detail::PutChunk(png, "IEND", {});
  return png;
}

// Plain photographs in PNG are read without libpng; the pixels must be those
// libpng gives, for every filter, odd widths and pixel data in many chunks,
// and a damaged picture must still be judged as libpng judges it.
TEST(Picture, PlainPngReadsAsLibpngReadsIt) {
  struct Case {
    int width, height;
    std::size_t piece;
  };
  for (const Case& c : {Case{1, 1, 1000}, Case{7, 11, 1000}, Case{333, 257, 8192}, Case{64, 40, 17}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::string direct, through_libpng;
    ASSERT_TRUE(ReencodePicture(FilteredPng(c.width, c.height, false, c.piece), direct));
    ASSERT_TRUE(ReencodePicture(FilteredPng(c.width, c.height, true, c.piece), through_libpng));
    EXPECT_EQ(direct, through_libpng);
  }
  std::string png = FilteredPng(50, 30, false, 1000), target = "kept";
  std::string bad_checksum = png;
  bad_checksum[40] ^= 1;  // inside the pixel data
  std::string short_data = png.substr(0, png.size() - 40);
  for (const std::string& damaged : {bad_checksum, short_data}) {
    const bool ok = ReencodePicture(damaged, target);
    // Whatever libpng (through Qt) makes of it is what we make of it.
    EXPECT_EQ(ok, !DecodeImage(damaged).isNull());
  }
}

// Re-encoding a JPEG works on its DCT coefficients; doing it twice gives the
// bytes of the first time (the upload relies on that for its second pass), on
// this thread as on a fresh one.
TEST(Picture, ReencodingAJpegTwiceGivesTheSameBytes) {
  const std::string source = MakePicture({.width = 640, .height = 480, .quality = 95});
  std::string once, twice, elsewhere;
  ASSERT_TRUE(ReencodePicture(source, once));
  ASSERT_TRUE(ReencodePicture(once, twice));
  EXPECT_EQ(twice, once);
  std::thread([&] { ASSERT_TRUE(ReencodePicture(once, elsewhere)); }).join();
  EXPECT_EQ(elsewhere, once);
  EXPECT_LT(once.size(), source.size());
  EXPECT_EQ(DecodeImage(once).size(), QSize(640, 480));
}

TEST(Picture, TruncatedJpegNeverCrashesAndNeverGivesAWrongSize) {
  std::string jpeg = MakePicture({.width = 400, .height = 300, .format = "jpeg"});
  std::string half = jpeg.substr(0, jpeg.size() / 2);
  // The header is whole, so the size is known; whatever the decoder makes of
  // the missing rest, a result it gives is a picture of that size.
  EXPECT_EQ(PictureWidth(half), 400);
  std::string target;
  if (ReencodePicture(half, target)) EXPECT_EQ(DecodeImage(target).size(), QSize(400, 300));
  std::string scaled = ScalePicture(half, 481, 481);
  if (!scaled.empty()) EXPECT_EQ(DecodeImage(scaled).size(), QSize(481, 481));
}

TEST(Picture, BytesNamingAnExistingFileMeasureThatFile) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv_picture_XXXXXX").string();
  std::filesystem::path folder = ::mkdtemp(pattern.data());
  std::filesystem::path file = folder / "图片.png";
  ASSERT_TRUE(WriteWholeFile(file, MakePicture({.width = 77, .height = 66, .format = "png"})));
  EXPECT_EQ(PictureWidth(file.string()), 77);
  EXPECT_EQ(PictureHeight(file.string()), 66);
  EXPECT_EQ(PictureWidth((folder / "missing.png").string()), 0);
  EXPECT_EQ(PictureWidth(folder.string()), 0);  // a folder is no picture
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qorvalin::platform
