/*
 * Checks that each picture kind's settings button hands that kind and its current settings to the
 * edit_processing callback from the options. A confirmed result is written to the settings file,
 * so a new UploadTab built on the same file reads it back. A callback that returns nullopt leaves
 * that kind's settings as they were.
 */
#include "gui/pinduoduo/upload_tab.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

namespace qorvalin::pinduoduo {
namespace {

// The three "设置" buttons of picture processing open their kind's settings,
// and what the seller confirms is there again in the next window.
TEST(UploadTab, PictureProcessingSettingsAreEditedPerKindAndKept) {
  QTemporaryDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "拼多多采集.ini";
  std::vector<PictureKind> asked;
  auto options = [&] {
    return UploadTabOptions{
        .settings_file = file,
        .edit_processing = [&](QWidget*, PictureKind kind, const platform::PictureProcessing& current,
                               std::string_view) -> std::optional<platform::PictureProcessing> {
          asked.push_back(kind);
          // Colour answers as a cancelled dialog would, so the later check expects its mirror
          // still false.
          if (kind == PictureKind::Colour) return std::nullopt;  // cancelled
          platform::PictureProcessing chosen = current;
          chosen.mirror = kind == PictureKind::Main;
          chosen.crop = kind == PictureKind::Detail;
          return chosen;
        }};
  };
  {
    // The first tab is scoped so it is gone before the second one reads the same file; what the
    // second sees must come from the file, not from a live object.
    UploadTab tab(options());
    for (const char* name : {"按钮_上传_主图处理设置", "按钮_上传_详情图处理设置", "按钮_上传_颜色图处理设置"}) {
      auto* button = tab.findChild<QPushButton*>(QString::fromUtf8(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_TRUE(button->isEnabled()) << name;
      button->click();
    }
  }
  EXPECT_EQ(asked, (std::vector<PictureKind>{PictureKind::Main, PictureKind::Detail, PictureKind::Colour}));
  UploadTab again(options());
  EXPECT_TRUE(again.Processing(PictureKind::Main).mirror);
  EXPECT_FALSE(again.Processing(PictureKind::Main).crop);
  EXPECT_TRUE(again.Processing(PictureKind::Detail).crop);
  EXPECT_FALSE(again.Processing(PictureKind::Colour).mirror);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
