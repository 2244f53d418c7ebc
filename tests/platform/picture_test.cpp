#include "platform/picture.h"

#include "platform/file_io.h"
#include "support/allocation_probe.h"
#include "support/test_pictures.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qorvalin::platform {
namespace {

using testing::DecodeImage;
using testing::IsJpeg;
using testing::IsPng;
using testing::MakePicture;
using testing::PictureSpec;

TEST(Picture, EveryFormatDecodesMeasuresAndReencodesAsJpeg) {
  for (const char* format : {"jpeg", "png", "gif", "bmp", "tiff", "webp"}) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  };
  const Case cases[] = {
      {"text chunk of 1.8 GB", PngDeclaringChunk("tEXt", k18GB)},
      {"compressed text chunk", PngDeclaringChunk("zTXt", k18GB)},
      {"colour profile", PngDeclaringChunk("iCCP", k18GB)},
      {"private chunk", PngDeclaringChunk("quIt", k18GB)},
      {"text chunk after the pixels", PngDeclaringChunk("tEXt", k18GB, true)},
      {"just over the chunk bound", PngDeclaringChunk("tEXt", kMaxPngChunkBytes + 1)},
      {"81 megapixels", testing::HugeBlankPng(9000)},
  };
  ASSERT_EQ(cases[0].bytes.size(), 132u);
  std::string pattern = (std::filesystem::temp_directory_path() / "qv_hostile_XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder / "hostile.png";
    ASSERT_TRUE(WriteWholeFile(file, c.bytes));
    const std::size_t largest = testing::LargestAllocationDuring([&] {
      EXPECT_FALSE(PictureAllocationsBounded(c.bytes) && std::string_view(c.name) != "81 megapixels");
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
