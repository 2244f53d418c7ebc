/*
 * Tests PictureProcessingDialog, which shows a PictureProcessing value in named controls, renders
 * a small preview of the given picture as controls change, and gives the settings back. Each test
 * builds the dialog from a picture kind, settings and encoded picture bytes, finds controls by
 * object name and changes them by setter or key event. It waits for PreviewCount to grow before
 * reading PreviewBefore and PreviewAfter. Other tests cover tab order, accessible names,
 * frame-file errors, the modal EditPictureProcessing path with OK and Cancel, and a saved
 * screenshot.
 */
#include "gui/pinduoduo/picture_processing_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "launcher/qt_translations.h"
#include "platform/file_io.h"
#include "support/processing_fixtures.h"
#include "support/spoken_text.h"
#include "support/test_pictures.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

using platform::PictureProcessing;

// The EXPECT records a missing name without stopping the test; the caller then receives null.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
  auto* widget = dialog->findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Sends both press and release, as a real key stroke, since some controls act only on the release.
void Key(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

void Screenshot(QWidget* widget, const char* name) {
  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  EXPECT_TRUE(widget->grab().save(out + "/" + name + ".png"));
}

class PictureProcessingDialogTest : public ::testing::Test {
 protected:
  // Writes into the temporary folder and returns the full path, failing the test if the write does
  // not succeed.
  std::string WriteFile(const char* name, const std::string& bytes) {
    const std::string path = dir_.filePath(QString::fromUtf8(name)).toStdString();
    EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
    return path;
  }

  // Waits for the preview the last control change asked for.
  static void Settle(PictureProcessingDialog& dialog, int count_before) {
    EXPECT_TRUE(test::WaitFor([&] { return dialog.PreviewCount() > count_before; }, 2000));
  }

  QTemporaryDir dir_;
  // An 800×800 JPEG shared by most tests as the picture to preview.
  const std::string picture_ = testing::MakePicture({.width = 800, .height = 800, .format = "jpeg", .quality = 90});
};

// Every field, including the ones set here, must round-trip through the controls; e.g.
// rotate_degrees -7.5 shows as slider value -75 and colour 0x12AB0F as "#12AB0F".
TEST_F(PictureProcessingDialogTest, ShowsTheSettingsAndGivesBackWhatTheControlsHold) {
  PictureProcessing s = testing::EveryOperation("/somewhere/边框.png", "/somewhere/logo.png");
  s.crop_top = 2.5;
  s.crop_right = 30;
  s.rotate_degrees = -7.5;
  s.contrast = -20;
  s.watermark_kind = platform::WatermarkKind::Logo;
  s.watermark_colour = 0x12AB0F;
  s.watermark_position = platform::WatermarkPosition::Left;
  PictureProcessingDialog dialog(PictureKind::Main, s, picture_);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("主图处理设置"));
  EXPECT_TRUE(Find<QGroupBox>(&dialog, "选择框_裁边")->isChecked());
  EXPECT_EQ(Find<QDoubleSpinBox>(&dialog, "数值框_裁边_右")->value(), 30);
  EXPECT_EQ(Find<QSlider>(&dialog, "滑块_旋转角度")->value(), -75);
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "单选框_图片水印")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(&dialog, "编辑框_水印颜色")->text(), QStringLiteral("#12AB0F"));
  EXPECT_EQ(Find<QComboBox>(&dialog, "组合框_水印位置")->currentText(), QStringLiteral("左中"));
  EXPECT_EQ(dialog.Settings(), s);

  // A colour being typed keeps the last whole one.
  Find<QLineEdit>(&dialog, "编辑框_水印颜色")->setText("#12");
  // The incomplete text "#12" leaves Settings() at the last valid colour.
  EXPECT_EQ(dialog.Settings().watermark_colour, 0x12AB0Fu);
}

TEST_F(PictureProcessingDialogTest, PreviewFollowsTheControls) {
  PictureProcessingDialog dialog(PictureKind::Main, {}, picture_);
  dialog.show();
  // The preview works on a copy at preview size, decoded small.
  EXPECT_EQ(dialog.PreviewBefore().size(), QSize(360, 360));
  EXPECT_EQ(dialog.PreviewAfter(), dialog.PreviewBefore());

  int count = dialog.PreviewCount();
  Find<QCheckBox>(&dialog, "选择框_水平镜像")->setChecked(true);
  Settle(dialog, count);
  EXPECT_EQ(dialog.PreviewAfter(), dialog.PreviewBefore().mirrored(true, false));

  // From the keyboard: Space switches the turn on, Page Up turns by a degree.
  auto* rotate = Find<QGroupBox>(&dialog, "选择框_旋转");
  auto* slider = Find<QSlider>(&dialog, "滑块_旋转角度");
  // The slider stays disabled until Space checks the rotation group.
  EXPECT_FALSE(slider->isEnabled());
  Key(rotate, Qt::Key_Space);
  EXPECT_TRUE(rotate->isChecked());
  EXPECT_TRUE(slider->isEnabled());
  count = dialog.PreviewCount();
  // Five Page Up strokes move the slider from 0 to 50, shown as 5.0°, one degree each.
  for (int i = 0; i < 5; ++i) Key(slider, Qt::Key_PageUp);
  Settle(dialog, count);
  EXPECT_EQ(slider->value(), 50);
  EXPECT_EQ(Find<QLabel>(&dialog, "标签_旋转角度")->text(), QStringLiteral("5.0°"));
  // Five steps in one turn of the loop cost one preview.
  EXPECT_EQ(dialog.PreviewCount(), count + 1);
  // A 5° turn leaves the corner outside the turned picture, and it is filled white.
  EXPECT_EQ(dialog.PreviewAfter().pixel(0, 0), qRgb(255, 255, 255));

  // The white square on a detail-shaped picture is offered only to main and colour pictures.
  const std::string tall = testing::MakePicture({.width = 400, .height = 800});
  // A 400×800 picture previews at 180×360; for the detail kind the square option is hidden and
  // dropped from Settings, so the after image keeps its shape.
  PictureProcessingDialog detail(PictureKind::Detail, {.pad_square = true}, tall);
  EXPECT_EQ(detail.PreviewBefore().size(), QSize(180, 360));
  EXPECT_TRUE(Find<QCheckBox>(&detail, "选择框_补白成正方形")->isHidden());
  EXPECT_FALSE(detail.Settings().pad_square);
  EXPECT_EQ(detail.PreviewAfter().size(), QSize(180, 360));
  // The colour kind honours the square option, padding the same picture to 360×360.
  PictureProcessingDialog colour(PictureKind::Colour, {.pad_square = true}, tall);
  EXPECT_EQ(colour.PreviewAfter().size(), QSize(360, 360));
  // No picture: the built-in sample of the kind's shape.
  PictureProcessingDialog sample(PictureKind::Detail, {}, "");
  EXPECT_EQ(sample.PreviewBefore().size(), QSize(270, 360));
}

TEST_F(PictureProcessingDialogTest, FrameAndLogoFilesShowInThePreviewOrSayWhatIsWrong) {
  const std::string frame = WriteFile("frame.png", testing::EncodeImage(testing::FrameImage(100, 100, 5), "png"));
  PictureProcessingDialog dialog(PictureKind::Colour, {.frame = true, .frame_path = frame}, picture_);
  auto* problem = Find<QLabel>(&dialog, "标签_图片问题");
  EXPECT_TRUE(problem->text().isEmpty());
  // The frame's colour at the preview's corner shows the frame file was drawn.
  EXPECT_EQ(dialog.PreviewAfter().pixel(2, 2), qRgb(200, 20, 40));

  const int count = dialog.PreviewCount();
  const std::string absent = dir_.filePath("absent.png").toStdString();
  Find<QLineEdit>(&dialog, "编辑框_边框图片")->setText(QString::fromStdString(absent));
  Settle(dialog, count);
  // A missing frame file puts its full path into the problem label, which is also its spoken name,
  // and the preview drops back to the unframed picture.
  EXPECT_EQ(problem->text(), QString::fromStdString("颜色图处理的边框图片不存在或无法读取：" + absent));
  EXPECT_EQ(test::SpokenName(problem), problem->text());
  EXPECT_EQ(dialog.PreviewAfter(), dialog.PreviewBefore());
}

TEST_F(PictureProcessingDialogTest, EveryControlIsNamedAndReachedByTabInReadingOrder) {
  PictureProcessingDialog dialog(PictureKind::Main, {}, picture_);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &dialog; }, 2000));
  // Checking every group enables the controls inside, so the name check and the Tab walk reach
  // them.
  for (const char* name : {"选择框_裁边", "选择框_旋转", "选择框_亮度对比度", "选择框_边框", "选择框_水印"})
    Find<QGroupBox>(&dialog, name)->setChecked(true);
  for (QWidget* widget : dialog.findChildren<QWidget*>()) {
    // Controls that take no focus, have no object name, or carry Qt's internal qt_ prefix are left
    // out of the name check.
    if (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty() ||
        widget->objectName().startsWith(QLatin1String("qt_")))
      continue;
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
  }
  // Labels name their controls the way a screen reader speaks them.
  EXPECT_EQ(Find<QSlider>(&dialog, "滑块_亮度")->accessibleName(), QStringLiteral("亮度"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, "编辑框_边框图片")->accessibleName(), QStringLiteral("边框图片"));

  const std::vector<QString> reading_order = {
      "选择框_裁边",     "数值框_裁边_上",     "数值框_裁边_右", "选择框_水平镜像", "选择框_旋转",
      "滑块_旋转角度",   "选择框_补白成正方形", "滑块_亮度",      "滑块_对比度",     "编辑框_边框图片",
      "按钮_选择边框图片", "编辑框_水印文字",   "组合框_水印字体", "编辑框_水印颜色", "编辑框_水印图片",
      "滑块_水印不透明度", "组合框_水印位置",   "数值框_水印边距", "按钮_确定",       "按钮_取消"};
  Find<QGroupBox>(&dialog, "选择框_裁边")->setFocus();
  std::vector<QString> visited;
  // At most 60 Tab strokes; consecutive repeats of a name are kept once, so a control whose inner
  // widgets take focus counts once.
  for (int i = 0; i < 60 && visited.size() < 60; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QString name = focus->objectName();
    // The inner edit of a spin box or font combo stands for its control.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) name = focus->parentWidget()->objectName();
    if (visited.empty() || visited.back() != name) visited.push_back(name);
    Key(focus, Qt::Key_Tab);
  }
  // reading_order must occur as a subsequence of visited: other controls may come in between, but
  // these must appear in this order.
  std::size_t at = 0;
  for (const QString& name : visited)
    if (at < reading_order.size() && name == reading_order[at]) ++at;
  EXPECT_EQ(at, reading_order.size()) << "stopped before " << reading_order[std::min(at, reading_order.size() - 1)].toStdString();
}

TEST_F(PictureProcessingDialogTest, OkGivesTheSettingsCancelGivesNothing) {
  ASSERT_TRUE(launcher::InstallQtChineseTranslation());
  auto answer = [](const char* button, std::function<void(QWidget*)> change = {}) {
    // The single shot runs inside the modal loop that EditPictureProcessing starts, checks the
    // translated button texts, applies the change and closes with the named button.
    QTimer::singleShot(0, [button, change] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(Find<QPushButton>(dialog, "按钮_确定")->text(), QStringLiteral("确定"));
      EXPECT_EQ(Find<QPushButton>(dialog, "按钮_取消")->text(), QStringLiteral("取消"));
      if (change) change(dialog);
      Find<QPushButton>(dialog, button)->click();
    });
  };
  answer("按钮_确定", [](QWidget* dialog) { Find<QCheckBox>(dialog, "选择框_水平镜像")->setChecked(true); });
  // The brightness passed in survives untouched, and the mirror checked inside the dialog comes
  // back in the result.
  const auto confirmed = EditPictureProcessing(nullptr, PictureKind::Main, {.brightness = 5}, picture_);
  ASSERT_TRUE(confirmed.has_value());
  EXPECT_TRUE(confirmed->mirror);
  EXPECT_EQ(confirmed->brightness, 5);

  answer("按钮_取消", [](QWidget* dialog) { Find<QCheckBox>(dialog, "选择框_水平镜像")->setChecked(true); });
  // Cancel yields no value even after a control was changed.
  EXPECT_FALSE(EditPictureProcessing(nullptr, PictureKind::Main, {}, picture_).has_value());
}

TEST_F(PictureProcessingDialogTest, Screenshot) {
  launcher::InstallQtChineseTranslation();
  const std::string frame = WriteFile("frame.png", testing::EncodeImage(testing::FrameImage(800, 800, 20), "png"));
  PictureProcessing s = testing::EveryOperation(frame);
  s.crop_top = s.crop_bottom = s.crop_left = s.crop_right = 4;  // the sample's grey border
  s.mirror = false;
  s.watermark_text = "本店正品";
  s.watermark_text_size = 7;
  // Empty picture bytes make the preview use the built-in sample.
  PictureProcessingDialog dialog(PictureKind::Main, s, "");
  // Tall enough for every control (the offscreen screen is smaller than a desktop).
  dialog.resize(dialog.sizeHint().width(), 800);
  dialog.show();
  QApplication::processEvents();  // the layout settles at the new size
  Screenshot(&dialog, "picture_processing_dialog");
}

}  // namespace
}  // namespace qorvalin::pinduoduo
