#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pinduoduo/upload/picture_upload.h"
#include "platform/picture_processing.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace qorvalin::pinduoduo {

// The picture-processing settings of one kind (main, detail or colour
// pictures), with one picture shown before and after them. The preview works
// on a copy at preview size and follows every change of a control.
class PictureProcessingDialog : public QDialog {
  Q_OBJECT
 public:
  // `picture`: the encoded bytes of a picture to show (one of the pending
  // list's); empty or undecodable: a built-in sample of the kind's shape.
  PictureProcessingDialog(PictureKind kind, const platform::PictureProcessing& settings, std::string_view picture,
                          QWidget* parent = nullptr);

  // What the controls hold now.
  platform::PictureProcessing Settings() const;

  // Brings the preview up to date at once (the controls ask for it through
  // the event loop, so several changes in one turn cost one update).
  void RefreshPreview();
  // How many times the preview was worked out, and the pixels of the last one.
  int PreviewCount() const { return preview_count_; }
  const QImage& PreviewBefore() const { return before_; }
  const QImage& PreviewAfter() const { return after_; }

 private:
  void BuildControls();
  void Load(const platform::PictureProcessing& settings);
  void SchedulePreview();
  void UpdateOverlays(const platform::PictureProcessing& settings);
  void ChooseFile(QLineEdit* edit, const QString& title);
  void ChooseColour();

  PictureKind kind_;
  QImage before_;
  QImage after_;
  bool preview_pending_ = false;
  int preview_count_ = 0;

  // The frame and logo of the paths shown, decoded once per path.
  std::string frame_path_, logo_path_;
  QImage frame_, logo_;
  std::string problem_key_;
  std::uint32_t last_colour_ = 0;  // the last whole colour typed

  QGroupBox* crop_ = nullptr;
  QDoubleSpinBox* crop_top_ = nullptr;
  QDoubleSpinBox* crop_bottom_ = nullptr;
  QDoubleSpinBox* crop_left_ = nullptr;
  QDoubleSpinBox* crop_right_ = nullptr;
  QCheckBox* mirror_ = nullptr;
  QGroupBox* rotate_ = nullptr;
  QSlider* degrees_ = nullptr;  // tenths of a degree
  QLabel* degrees_value_ = nullptr;
  QCheckBox* pad_ = nullptr;
  QGroupBox* adjust_ = nullptr;
  QSlider* brightness_ = nullptr;
  QSlider* contrast_ = nullptr;
  QLabel* brightness_value_ = nullptr;
  QLabel* contrast_value_ = nullptr;
  QGroupBox* frame_box_ = nullptr;
  QLineEdit* frame_file_ = nullptr;
  QGroupBox* watermark_ = nullptr;
  QRadioButton* text_mark_ = nullptr;
  QRadioButton* logo_mark_ = nullptr;
  QLineEdit* text_ = nullptr;
  QFontComboBox* font_ = nullptr;
  QSpinBox* text_size_ = nullptr;
  QLineEdit* colour_ = nullptr;
  QLineEdit* logo_file_ = nullptr;
  QSpinBox* logo_size_ = nullptr;
  QSlider* opacity_ = nullptr;
  QLabel* opacity_value_ = nullptr;
  QComboBox* position_ = nullptr;
  QSpinBox* margin_ = nullptr;
  QLabel* before_view_ = nullptr;
  QLabel* after_view_ = nullptr;
  QLabel* problem_ = nullptr;
};

// Shows the kind's settings modally with a preview of `picture` (empty: the
// built-in sample); the settings confirmed with "确定", nothing when cancelled.
std::optional<platform::PictureProcessing> EditPictureProcessing(QWidget* parent, PictureKind kind,
                                                                 const platform::PictureProcessing& settings,
                                                                 std::string_view picture = {});

// The built-in sample: a product on a pale ground with a grey border, off
// centre, as collected pictures come; square for main and colour pictures,
// tall for detail pictures.
QImage SamplePicture(PictureKind kind);

}  // namespace qorvalin::pinduoduo
