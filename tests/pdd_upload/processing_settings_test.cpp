/*
 * Tests how per-kind picture processing settings are written to, read back from and checked
 * against the window's GBK settings file. Each test works in a fresh folder, where
 * WriteWindowSettings and WritePictureProcessing share one file. Reading clamps numbers to their
 * ranges and keeps defaults for values it cannot read. CheckProcessingFiles and
 * PrepareRunProcessing turn bad frame or logo files, and text watermarks that cannot be drawn,
 * into messages that begin with the kind's section name.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <functional>
#include <random>

#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "support/processing_fixtures.h"
#include "support/test_pictures.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;
using platform::PictureProcessing;

class ProcessingSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number in the folder name keeps test runs that happen at the same time from
    // sharing a folder, and TearDown removes the folder with everything in it.
    dir_ = fs::temp_directory_path() / ("qv_procset_" + std::to_string(std::random_device{}()));
    file_ = WindowSettingsPath(dir_ / "配置文件");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every setting away from its default, texts with what the file form escapes.
  static PictureProcessing Everything() {
    // The frame path holds a quote and a space, so the equality checks pass only if writing
    // escapes them and reading restores them.
    PictureProcessing s = testing::EveryOperation("/home/卖家/边框 \"新\".png", "/home/卖家/logo.png");
    s.crop_top = 2.5;
    s.rotate_degrees = -7.5;
    s.brightness = -20;
    s.watermark_kind = platform::WatermarkKind::Logo;
    s.watermark_text = "本店\"正品\"";
    s.watermark_text_size = 11;
    s.watermark_colour = 0x12AB0F;
    s.watermark_opacity = 35;
    s.watermark_position = platform::WatermarkPosition::Left;
    s.watermark_margin = 0;
    return s;
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(ProcessingSettings, EachKindComesBackFromItsSectionBesideTheWindowsValues) {
  // The window's own value is written first, so each kind's section has to be added beside it
  // rather than replacing the file.
  ASSERT_TRUE(WriteWindowSettings(file_, {{ControlKind::Check, "选择框_上传_主图处理", "真"}}));
  PictureProcessing colour = Everything();
  // Colour differs from the other two kinds in watermark kind and mirror, so a read that picked up
  // another kind's section would fail.
  colour.watermark_kind = platform::WatermarkKind::Text;
  colour.mirror = false;
  ASSERT_TRUE(WritePictureProcessing(file_, PictureKind::Main, Everything()));
  ASSERT_TRUE(WritePictureProcessing(file_, PictureKind::Detail, Everything()));
  ASSERT_TRUE(WritePictureProcessing(file_, PictureKind::Colour, colour));

  // The window's save when it closes keeps the sections it does not know.
  ASSERT_TRUE(WriteWindowSettings(file_, {{ControlKind::Check, "选择框_上传_主图处理", "真"}}));
  // These reads come after the second window save, so their equality shows that the save kept the
  // sections it does not write itself.
  EXPECT_EQ(ReadPictureProcessing(file_, PictureKind::Main), Everything());
  EXPECT_EQ(ReadPictureProcessing(file_, PictureKind::Colour), colour);
  // Detail pictures keep their shape: no square padding is kept for them.
  PictureProcessing detail = Everything();
  // The reader clears pad_square for Detail whatever the file holds, so the expected value is
  // Everything() with only that field changed.
  detail.pad_square = false;
  EXPECT_EQ(ReadPictureProcessing(file_, PictureKind::Detail), detail);

  // One GBK file: the window's own values are still there, the kinds' sections are named as their check boxes.
  const std::vector<ControlSetting> window = ReadAllWindowSettings(file_);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0].value, "真");
  // The file is searched as raw bytes, so each expected line is converted to GBK first; "水印_类型=图片"
  // is the Logo kind written for Main and Detail, and 2.5 is written with no trailing zeros.
  const std::string raw = platform::ReadWholeFile(file_).value_or("");
  for (const char* line : {"[主图处理]", "[详情图处理]", "[颜色图处理]", "裁边_上=2.5", "水印_颜色=#12AB0F", "水印_类型=图片"})
    EXPECT_NE(raw.find(platform::Utf8ToGbk(line)), std::string::npos) << line;
  EXPECT_EQ(raw.find(platform::Utf8ToGbk("\"")), std::string::npos);  // quotes go as "#引号", as in edit boxes

  // Nothing in the file: every operation off.
  EXPECT_EQ(ReadPictureProcessing(dir_ / "absent.ini", PictureKind::Main), PictureProcessing{});
}

TEST_F(ProcessingSettings, ValuesOutsideTheirRangeComeBackClamped) {
  struct Case {
    const char* key;
    const char* stored;
    std::function<bool(const PictureProcessing&)> holds;
  };
  // Each case stores one key in the Main section and checks only the field it feeds, while every
  // other field reads as its default. The cases expect crop within 0 to 30, rotation no lower than
  // -10, brightness no higher than 20, contrast no lower than -20, text size at least 2, opacity
  // at most 100, logo size at least 5, margin at most 20, and position between TopLeft and
  // BottomRight.
  const Case cases[] = {
      {"裁边_上", "55", [](const PictureProcessing& s) { return s.crop_top == 30; }},
      {"裁边_左", "-3", [](const PictureProcessing& s) { return s.crop_left == 0; }},
      {"旋转_角度", "-40", [](const PictureProcessing& s) { return s.rotate_degrees == -10; }},
      {"旋转_角度", "nan", [](const PictureProcessing& s) { return s.rotate_degrees == 0; }},
      {"亮度", "99", [](const PictureProcessing& s) { return s.brightness == 20; }},
      {"对比度", "-1e12", [](const PictureProcessing& s) { return s.contrast == -20; }},
      {"水印_文字大小", "0", [](const PictureProcessing& s) { return s.watermark_text_size == 2; }},
      {"水印_不透明度", "250", [](const PictureProcessing& s) { return s.watermark_opacity == 100; }},
      {"水印_图片大小", "1", [](const PictureProcessing& s) { return s.logo_size == 5; }},
      {"水印_位置", "12", [](const PictureProcessing& s) {
         return s.watermark_position == platform::WatermarkPosition::BottomRight;
       }},
      {"水印_位置", "-2", [](const PictureProcessing& s) {
         return s.watermark_position == platform::WatermarkPosition::TopLeft;
       }},
      {"水印_边距", "80", [](const PictureProcessing& s) { return s.watermark_margin == 20; }},
      // Unreadable values keep their defaults.
      {"亮度", "abc", [](const PictureProcessing& s) { return s.brightness == 0; }},
      {"亮度", "nan", [](const PictureProcessing& s) { return s.brightness == 0; }},
      {"对比度", "-inf", [](const PictureProcessing& s) { return s.contrast == 0; }},
      {"水印_文字大小", "inf", [](const PictureProcessing& s) { return s.watermark_text_size == 6; }},
      {"水印_位置", "NaN", [](const PictureProcessing& s) {
         // BottomRight here is the default and not a clamp, because non-finite text is treated as
         // unreadable: "-inf" contrast stays at 0 rather than becoming -20.
         return s.watermark_position == platform::WatermarkPosition::BottomRight;
       }},
      {"裁边_上", "infinity", [](const PictureProcessing& s) { return s.crop_top == 0; }},
      {"水印_颜色", "red", [](const PictureProcessing& s) { return s.watermark_colour == 0; }},
      {"水印_颜色", "#12345", [](const PictureProcessing& s) { return s.watermark_colour == 0; }},
      {"水印_类型", "视频", [](const PictureProcessing& s) { return s.watermark_kind == platform::WatermarkKind::Text; }},
      {"裁边", "假", [](const PictureProcessing& s) { return !s.crop; }},
  };
  fs::create_directories(file_.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    // Removing the file between cases stops keys stored by earlier cases from feeding later reads.
    fs::remove(file_);
    ASSERT_TRUE(platform::WriteProfileString(file_, "主图处理", c.key, c.stored));
    EXPECT_TRUE(c.holds(ReadPictureProcessing(file_, PictureKind::Main)));
  }
}

TEST_F(ProcessingSettings, BadFrameAndLogoFilesAreNamedWithTheirSetting) {
  fs::create_directories(dir_);
  const fs::path good = dir_ / "边框.png";
  const fs::path text = dir_ / "说明.png";
  const fs::path huge = dir_ / "巨大.png";
  // Only this 20 by 20 PNG should pass; the other two files fail, one because it is not a picture
  // and one because of its size.
  ASSERT_TRUE(platform::WriteWholeFile(good, testing::EncodeImage(testing::FrameImage(20, 20, 2), "png")));
  ASSERT_TRUE(platform::WriteWholeFile(text, "not a picture"));
  ASSERT_TRUE(platform::WriteWholeFile(huge, testing::HugeBlankPng(9000)));

  auto frame = [](const fs::path& path) {
    PictureProcessing s;
    s.frame = true;
    s.frame_path = path.string();
    return s;
  };
  auto logo = [](const fs::path& path) {
    PictureProcessing s;
    s.watermark = true;
    s.watermark_kind = platform::WatermarkKind::Logo;
    s.logo_path = path.string();
    return s;
  };
  struct Case {
    PictureKind kind;
    PictureProcessing settings;
    std::string message;
  };
  // An empty message means the files can be used. The same fault is reported differently for each
  // kind, and an empty logo path is reported as not chosen rather than as a missing file.
  const Case cases[] = {
      {PictureKind::Main, frame(good), ""},
      {PictureKind::Main, frame(dir_ / "缺.png"), "主图处理的边框图片不存在或无法读取：" + (dir_ / "缺.png").string()},
      {PictureKind::Detail, frame(text), "详情图处理的边框图片不是图片：" + text.string()},
      {PictureKind::Colour, logo(huge), "颜色图处理的水印图片超过图片大小上限：" + huge.string()},
      {PictureKind::Main, logo(""), "主图处理的水印图片未选择"},
      // Files of operations switched off are not looked at.
      {PictureKind::Main, [&] { auto s = frame(text); s.frame = false; return s; }(), ""},
      {PictureKind::Main, [&] { auto s = logo(text); s.watermark_kind = platform::WatermarkKind::Text; return s; }(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckProcessingFiles(c.kind, c.settings), c.message);
}

// This test program has no GUI application, so it cannot draw text: a text
// watermark switched on keeps the run from starting, where the pictures would
// have gone without it; switched off, or with no text, it stops nothing.
TEST_F(ProcessingSettings, ATextWatermarkThatCannotBeDrawnKeepsTheRunFromStarting) {
  // The first expectation below depends on there being no GUI application; with one, the text
  // could be drawn.
  ASSERT_FALSE(platform::CanDrawText());
  PictureProcessing text;
  text.watermark = true;
  text.watermark_kind = platform::WatermarkKind::Text;
  text.watermark_text = "水印";
  // ProcessingByKind takes Main, Detail and Colour in that order, so this watermark belongs to
  // Colour and only matters when the run includes colour pictures.
  EXPECT_EQ(PrepareRunProcessing(ProcessingByKind{PictureProcessing{}, PictureProcessing{}, text}, {.colour = true}).problem, "颜色图处理的文字水印无法绘制(程序没有图形环境)");
  EXPECT_EQ(PrepareRunProcessing(ProcessingByKind{PictureProcessing{}, PictureProcessing{}, text}, {.main = true}).problem, "");
  PictureProcessing no_text = text;
  no_text.watermark_text.clear();
  EXPECT_EQ(PrepareRunProcessing(ProcessingByKind{PictureProcessing{}, PictureProcessing{}, no_text}, {.colour = true}).problem, "");
}

}  // namespace
}  // namespace qorvalin::pinduoduo
