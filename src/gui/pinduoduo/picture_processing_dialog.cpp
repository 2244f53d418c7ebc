/*
 * Edits a PictureProcessing in a modal dialog with a live before-and-after preview. The before
 * picture is decoded once at preview size, or drawn by SamplePicture when no picture is given.
 * BuildControls lays out the controls and connects every change to SchedulePreview. Load fills the
 * controls from clamped settings, and Settings reads them back into a new PictureProcessing.
 * RefreshPreview runs PictureProcessor over the before picture with the overlay images, which
 * UpdateOverlays reloads only when their paths change. EditPictureProcessing shows the dialog and
 * returns the settings only when it is accepted.
 */
#include "gui/pinduoduo/picture_processing_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "pinduoduo/upload/processing_settings.h"
#include "platform/file_io.h"
#include "platform/picture.h"

namespace qorvalin::pinduoduo {
namespace {

using platform::PictureProcessing;

// The preview shows both pictures side by side, each within this square.
constexpr int kPreviewSide = 360;

using gui::Named;
using gui::Q;
std::string Utf8(const QString& text) { return text.toStdString(); }

QLabel* LabelFor(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

// A slider with the value beside it; Left/Right and Page Up/Down move it.
QSlider* Slider(const char* name, const QString& spoken, int low, int high, int page) {
  // Arrow keys move it by 1 and Page Up/Down by `page`.
  auto* slider = Named(new QSlider(Qt::Horizontal), name, spoken);
  slider->setRange(low, high);
  slider->setSingleStep(1);
  slider->setPageStep(page);
  slider->setMinimumWidth(150);
  return slider;
}

// Percentages to one decimal, stepped by 0.5, from 0 to `high`.
QDoubleSpinBox* Percent(const char* name, const QString& spoken, double high) {
  auto* box = Named(new QDoubleSpinBox, name, spoken);
  box->setRange(0, high);
  box->setDecimals(1);
  box->setSingleStep(0.5);
  box->setSuffix(QStringLiteral(" %"));
  return box;
}

QSpinBox* WholePercent(const char* name, const QString& spoken, int low, int high) {
  auto* box = Named(new QSpinBox, name, spoken);
  box->setRange(low, high);
  box->setSuffix(QStringLiteral(" %"));
  return box;
}

// A checkable group box, off at first. Qt disables the group's child controls while it is
// unchecked.
QGroupBox* Switch(const char* name, const QString& caption) {
  auto* box = Named(new QGroupBox(caption), name, caption);
  box->setCheckable(true);
  box->setChecked(false);
  return box;
}

// Nine places in reading order; the combo index is cast directly to WatermarkPosition, so this
// order must match that enum.
constexpr const char* kPositions[] = {"左上", "上中", "右上", "左中", "居中", "右中", "左下", "下中", "右下"};

QImage Fitted(const QImage& image) {
  // Only shrinks: an 800x800 picture becomes 360x360, a 750x1000 one becomes 270x360, and a
  // smaller picture is returned as it is.
  if (image.width() <= kPreviewSide && image.height() <= kPreviewSide) return image;
  return image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The colour as "#RRGGBB" in capitals, the form the colour edit's validator accepts.
QString ColourText(std::uint32_t rgb) { return QColor(static_cast<QRgb>(rgb)).name(QColor::HexRgb).toUpper(); }

}  // namespace

QImage SamplePicture(PictureKind kind) {
  // Detail pictures are 750x1000, the others square at 800x800.
  const QSize size = kind == PictureKind::Detail ? QSize(750, 1000) : QSize(800, 800);
  QImage sample(size, QImage::Format_RGB32);
  QPainter painter(&sample);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, 0, size.height());
  ground.setColorAt(0, QColor(250, 246, 238));
  ground.setColorAt(1, QColor(226, 232, 240));
  painter.fillRect(sample.rect(), ground);
  // The grey border collected pictures often bring, to be cut off.
  const int border = size.width() / 25;
  painter.setPen(QPen(QColor(150, 150, 150), border));
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on the rectangle's edge, so insetting by half the width keeps the whole
  // stroke inside the picture.
  painter.drawRect(QRectF(border / 2.0, border / 2.0, size.width() - border, size.height() - border));
  // A box and a ball, off centre.
  painter.setPen(Qt::NoPen);
  QLinearGradient box(0, size.height() * 0.3, size.width() * 0.6, size.height() * 0.8);
  box.setColorAt(0, QColor(64, 120, 200));
  box.setColorAt(1, QColor(20, 50, 110));
  painter.setBrush(box);
  painter.drawRoundedRect(QRectF(size.width() * 0.18, size.height() * 0.30, size.width() * 0.42, size.height() * 0.48),
                          size.width() * 0.03, size.width() * 0.03);
  painter.setBrush(QColor(232, 96, 48));
  painter.drawEllipse(QPointF(size.width() * 0.70, size.height() * 0.62), size.width() * 0.13, size.width() * 0.13);
  painter.setBrush(QColor(255, 255, 255, 120));
  painter.drawEllipse(QPointF(size.width() * 0.66, size.height() * 0.58), size.width() * 0.04, size.width() * 0.04);
  return sample;
}

PictureProcessingDialog::PictureProcessingDialog(PictureKind kind, const PictureProcessing& settings,
                                                 std::string_view picture, QWidget* parent)
    : QDialog(parent), kind_(kind) {
  setWindowTitle(Q(ProcessingSection(kind)) + QStringLiteral("设置"));
  setObjectName(QStringLiteral("窗口_图片处理设置"));
  // A large picture is decoded at a reduced size right away: the preview
  // never needs more than its own square.
  std::optional<QImage> decoded = picture.empty()
                                      ? std::nullopt
                                      : platform::DecodePicture(picture, {kPreviewSide, kPreviewSide});
  // Whichever source it comes from, before_ ends up within the preview square and in RGB32.
  before_ = Fitted(decoded ? *decoded : SamplePicture(kind)).convertToFormat(QImage::Format_RGB32);
  BuildControls();
  // Load runs after BuildControls, because it writes to the controls that BuildControls creates.
  Load(settings);
  // Shows the first preview at once instead of waiting for a scheduled one.
  RefreshPreview();
}

void PictureProcessingDialog::BuildControls() {
  auto* controls = new QWidget;
  auto* column = new QVBoxLayout(controls);

  crop_ = Switch("选择框_裁边", QStringLiteral("裁边"));
  {
    auto* grid = new QGridLayout(crop_);
    crop_top_ = Percent("数值框_裁边_上", QStringLiteral("裁上边"), platform::kMaxCropPercent);
    crop_bottom_ = Percent("数值框_裁边_下", QStringLiteral("裁下边"), platform::kMaxCropPercent);
    crop_left_ = Percent("数值框_裁边_左", QStringLiteral("裁左边"), platform::kMaxCropPercent);
    crop_right_ = Percent("数值框_裁边_右", QStringLiteral("裁右边"), platform::kMaxCropPercent);
    grid->addWidget(LabelFor(QStringLiteral("裁上边"), crop_top_), 0, 0);
    grid->addWidget(crop_top_, 0, 1);
    grid->addWidget(LabelFor(QStringLiteral("裁下边"), crop_bottom_), 0, 2);
    grid->addWidget(crop_bottom_, 0, 3);
    grid->addWidget(LabelFor(QStringLiteral("裁左边"), crop_left_), 1, 0);
    grid->addWidget(crop_left_, 1, 1);
    grid->addWidget(LabelFor(QStringLiteral("裁右边"), crop_right_), 1, 2);
    grid->addWidget(crop_right_, 1, 3);
  }
  column->addWidget(crop_);

  mirror_ = Named(new QCheckBox(QStringLiteral("水平镜像")), "选择框_水平镜像", QStringLiteral("水平镜像"));
  column->addWidget(mirror_);

  rotate_ = Switch("选择框_旋转", QStringLiteral("旋转"));
  {
    auto* row = new QHBoxLayout(rotate_);
    // The slider counts tenths of a degree: -100 to 100 is -10.0° to 10.0°. Load multiplies by 10
    // and Settings divides by 10.
    degrees_ = Slider("滑块_旋转角度", QStringLiteral("角度(正数顺时针)"), -100, 100, 10);
    degrees_value_ = Named(new QLabel, "标签_旋转角度", QString());
    row->addWidget(LabelFor(QStringLiteral("角度(正数顺时针)"), degrees_));
    row->addWidget(degrees_, 1);
    row->addWidget(degrees_value_);
  }
  column->addWidget(rotate_);

  pad_ = Named(new QCheckBox(QStringLiteral("补白成正方形")), "选择框_补白成正方形", QStringLiteral("补白成正方形"));
  // Detail pictures keep their shape.
  pad_->setVisible(kind_ != PictureKind::Detail);
  column->addWidget(pad_);

  adjust_ = Switch("选择框_亮度对比度", QStringLiteral("亮度和对比度"));
  {
    auto* grid = new QGridLayout(adjust_);
    brightness_ = Slider("滑块_亮度", QStringLiteral("亮度"), -platform::kMaxBrightnessPercent,
                         platform::kMaxBrightnessPercent, 5);
    contrast_ = Slider("滑块_对比度", QStringLiteral("对比度"), -platform::kMaxContrastPercent,
                       platform::kMaxContrastPercent, 5);
    brightness_value_ = Named(new QLabel, "标签_亮度", QString());
    contrast_value_ = Named(new QLabel, "标签_对比度", QString());
    grid->addWidget(LabelFor(QStringLiteral("亮度"), brightness_), 0, 0);
    grid->addWidget(brightness_, 0, 1);
    grid->addWidget(brightness_value_, 0, 2);
    grid->addWidget(LabelFor(QStringLiteral("对比度"), contrast_), 1, 0);
    grid->addWidget(contrast_, 1, 1);
    grid->addWidget(contrast_value_, 1, 2);
    grid->setColumnStretch(1, 1);
  }
  column->addWidget(adjust_);

  // Adds a caption, a line edit and a choose button in one grid row, and stores the new edit
  // through the `edit` reference into the matching member.
  auto file_row = [this](QGridLayout* grid, int row, const QString& caption, const char* edit_name,
                         const char* button_name, QLineEdit*& edit) {
    edit = Named(new QLineEdit, edit_name, caption);
    auto* choose = Named(new QPushButton(QStringLiteral("选择...")), button_name, QStringLiteral("选择") + caption);
    // Keeps this button from taking the default role from OK when it gets focus.
    choose->setAutoDefault(false);
    grid->addWidget(LabelFor(caption, edit), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(choose, row, 2);
    // The lambda captures the pointer's value, not the reference parameter, which is gone once
    // file_row returns.
    QLineEdit* target = edit;
    connect(choose, &QPushButton::clicked, this, [this, target, caption] { ChooseFile(target, caption); });
  };

  frame_box_ = Switch("选择框_边框", QStringLiteral("边框"));
  {
    auto* grid = new QGridLayout(frame_box_);
    file_row(grid, 0, QStringLiteral("边框图片"), "编辑框_边框图片", "按钮_选择边框图片", frame_file_);
    auto* note = new QLabel(QStringLiteral("透明背景的PNG图片,拉伸到整张图片大小"));
    note->setWordWrap(true);
    grid->addWidget(note, 1, 0, 1, 3);
  }
  column->addWidget(frame_box_);

  watermark_ = Switch("选择框_水印", QStringLiteral("水印"));
  {
    auto* grid = new QGridLayout(watermark_);
    int row = 0;
    text_mark_ = Named(new QRadioButton(QStringLiteral("文字水印")), "单选框_文字水印", QStringLiteral("文字水印"));
    logo_mark_ = Named(new QRadioButton(QStringLiteral("图片水印")), "单选框_图片水印", QStringLiteral("图片水印"));
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(text_mark_);
    kinds->addWidget(logo_mark_);
    kinds->addStretch(1);
    grid->addLayout(kinds, row++, 0, 1, 3);

    text_ = Named(new QLineEdit, "编辑框_水印文字", QStringLiteral("水印文字"));
    grid->addWidget(LabelFor(QStringLiteral("水印文字"), text_), row, 0);
    grid->addWidget(text_, row++, 1, 1, 2);
    font_ = Named(new QFontComboBox, "组合框_水印字体", QStringLiteral("字体"));
    grid->addWidget(LabelFor(QStringLiteral("字体"), font_), row, 0);
    grid->addWidget(font_, row++, 1, 1, 2);
    text_size_ = WholePercent("数值框_水印文字大小", QStringLiteral("文字大小(短边的百分比)"),
                              platform::kMinWatermarkTextPercent, platform::kMaxWatermarkTextPercent);
    grid->addWidget(LabelFor(QStringLiteral("文字大小(短边的百分比)"), text_size_), row, 0);
    grid->addWidget(text_size_, row++, 1);
    colour_ = Named(new QLineEdit, "编辑框_水印颜色", QStringLiteral("文字颜色"));
    // Accepts only "#" followed by six hex digits; a partly typed colour is intermediate input,
    // not acceptable input.
    colour_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{6}")), colour_));
    auto* pick = Named(new QPushButton(QStringLiteral("选择...")), "按钮_选择水印颜色", QStringLiteral("选择文字颜色"));
    pick->setAutoDefault(false);
    connect(pick, &QPushButton::clicked, this, &PictureProcessingDialog::ChooseColour);
    grid->addWidget(LabelFor(QStringLiteral("文字颜色"), colour_), row, 0);
    grid->addWidget(colour_, row, 1);
    grid->addWidget(pick, row++, 2);

    file_row(grid, row++, QStringLiteral("水印图片"), "编辑框_水印图片", "按钮_选择水印图片", logo_file_);
    logo_size_ = WholePercent("数值框_水印图片大小", QStringLiteral("图片大小(短边的百分比)"), platform::kMinLogoPercent,
                              platform::kMaxLogoPercent);
    grid->addWidget(LabelFor(QStringLiteral("图片大小(短边的百分比)"), logo_size_), row, 0);
    grid->addWidget(logo_size_, row++, 1);

    opacity_ = Slider("滑块_水印不透明度", QStringLiteral("不透明度"), 0, 100, 10);
    opacity_value_ = Named(new QLabel, "标签_水印不透明度", QString());
    grid->addWidget(LabelFor(QStringLiteral("不透明度"), opacity_), row, 0);
    grid->addWidget(opacity_, row, 1);
    grid->addWidget(opacity_value_, row++, 2);
    position_ = Named(new QComboBox, "组合框_水印位置", QStringLiteral("位置"));
    for (const char* place : kPositions) position_->addItem(QString::fromUtf8(place));
    grid->addWidget(LabelFor(QStringLiteral("位置"), position_), row, 0);
    grid->addWidget(position_, row++, 1);
    margin_ = WholePercent("数值框_水印边距", QStringLiteral("边距(短边的百分比)"), 0,
                           platform::kMaxWatermarkMarginPercent);
    grid->addWidget(LabelFor(QStringLiteral("边距(短边的百分比)"), margin_), row, 0);
    grid->addWidget(margin_, row++, 1);
    grid->setColumnStretch(1, 1);
  }
  column->addWidget(watermark_);
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setWidget(controls);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for the controls plus the scroll bar, since there is no horizontal scrolling.
  scroll->setMinimumWidth(controls->sizeHint().width() + 24);
  // Every control in sight where the screen has the room, a scroll bar where it has not.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Three quarters of the primary screen's free height, or 600 when there is no screen.
  const int room = screen ? screen->availableGeometry().height() * 3 / 4 : 600;
  // Never taller than the controls need, and never below the preview height plus 40; with 1040 px
  // free, room is 780, so 900 px of controls get 780 and a scroll bar.
  scroll->setMinimumHeight(std::min(controls->sizeHint().height(), std::max(room, kPreviewSide + 40)));

  // The preview: before and after side by side, each in its square.
  auto view = [](const char* name, const QString& caption, QLabel*& label) {
    auto* box = new QVBoxLayout;
    auto* title = new QLabel(caption);
    title->setAlignment(Qt::AlignCenter);
    label = Named(new QLabel, name, caption);
    // Four pixels over the square leave room for the frame around a full-size preview.
    label->setFixedSize(kPreviewSide + 4, kPreviewSide + 4);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    box->addWidget(title);
    box->addWidget(label);
    return box;
  };
  auto* previews = new QHBoxLayout;
  previews->addLayout(view("标签_处理前", QStringLiteral("处理前"), before_view_));
  previews->addLayout(view("标签_处理后", QStringLiteral("处理后"), after_view_));
  problem_ = Named(new QLabel, "标签_图片问题", QString());
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #c00000;"));
  auto* right = new QVBoxLayout;
  right->addLayout(previews);
  right->addWidget(problem_);
  right->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QStringLiteral("按钮组_确定取消"));
  // The standard buttons read "确定" and "取消" through Qt's Chinese translation.
  for (auto [which, name] : {std::pair{QDialogButtonBox::Ok, "按钮_确定"}, std::pair{QDialogButtonBox::Cancel, "按钮_取消"}}) {
    // The box creates both buttons from the flags above, so neither lookup returns null.
    QPushButton* button = buttons->button(which);
    button->setObjectName(QString::fromUtf8(name));
    // The accessible name follows the button's translated text.
    button->setAccessibleName(button->text());
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(scroll);
  top->addLayout(right, 1);
  auto* root = new QVBoxLayout(this);
  root->addLayout(top, 1);
  root->addWidget(buttons);

  // Every control asks for a new preview; one update per turn of the loop.
  for (QGroupBox* box : {crop_, rotate_, adjust_, frame_box_, watermark_})
    connect(box, &QGroupBox::toggled, this, &PictureProcessingDialog::SchedulePreview);
  // The initializer list is typed explicitly because the four buttons are of different classes.
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{mirror_, pad_, text_mark_, logo_mark_})
    connect(box, &QAbstractButton::toggled, this, &PictureProcessingDialog::SchedulePreview);
  for (QDoubleSpinBox* box : {crop_top_, crop_bottom_, crop_left_, crop_right_})
    connect(box, &QDoubleSpinBox::valueChanged, this, &PictureProcessingDialog::SchedulePreview);
  for (QSpinBox* box : {text_size_, logo_size_, margin_})
    connect(box, &QSpinBox::valueChanged, this, &PictureProcessingDialog::SchedulePreview);
  for (QSlider* slider : {degrees_, brightness_, contrast_, opacity_})
    connect(slider, &QSlider::valueChanged, this, &PictureProcessingDialog::SchedulePreview);
  for (QLineEdit* edit : {frame_file_, text_, colour_, logo_file_})
    connect(edit, &QLineEdit::textChanged, this, &PictureProcessingDialog::SchedulePreview);
  connect(colour_, &QLineEdit::textChanged, this, [this] {
    // Remembers only colours the validator fully accepts, without alpha, so Settings can fall back
    // to the last whole colour.
    if (colour_->hasAcceptableInput()) last_colour_ = QColor(colour_->text()).rgb() & 0xFFFFFFu;
  });
  connect(font_, &QFontComboBox::currentFontChanged, this, &PictureProcessingDialog::SchedulePreview);
  connect(position_, &QComboBox::currentIndexChanged, this, &PictureProcessingDialog::SchedulePreview);
}

void PictureProcessingDialog::Load(const PictureProcessing& settings) {
  // Out-of-range values are clamped before they reach the controls.
  const PictureProcessing s = platform::ClampedProcessing(settings);
  crop_->setChecked(s.crop);
  crop_top_->setValue(s.crop_top);
  crop_bottom_->setValue(s.crop_bottom);
  crop_left_->setValue(s.crop_left);
  crop_right_->setValue(s.crop_right);
  mirror_->setChecked(s.mirror);
  rotate_->setChecked(s.rotate);
  // Degrees to tenths, rounded: 2.46° becomes 25.
  degrees_->setValue(static_cast<int>(std::lround(s.rotate_degrees * 10)));
  pad_->setChecked(s.pad_square && kind_ != PictureKind::Detail);
  adjust_->setChecked(s.adjust);
  brightness_->setValue(s.brightness);
  contrast_->setValue(s.contrast);
  frame_box_->setChecked(s.frame);
  frame_file_->setText(Q(s.frame_path));
  watermark_->setChecked(s.watermark);
  (s.watermark_kind == platform::WatermarkKind::Logo ? logo_mark_ : text_mark_)->setChecked(true);
  text_->setText(Q(s.watermark_text));
  // An empty font name keeps the combo's current font.
  if (!s.watermark_font.empty()) font_->setCurrentFont(QFont(Q(s.watermark_font)));
  text_size_->setValue(s.watermark_text_size);
  // Set before the text, so the fallback colour is ready when the edit's textChanged runs.
  last_colour_ = s.watermark_colour;
  colour_->setText(ColourText(s.watermark_colour));
  logo_file_->setText(Q(s.logo_path));
  logo_size_->setValue(s.logo_size);
  opacity_->setValue(s.watermark_opacity);
  // The enum value is used as the combo index, in kPositions order.
  position_->setCurrentIndex(static_cast<int>(s.watermark_position));
  margin_->setValue(s.watermark_margin);
}

PictureProcessing PictureProcessingDialog::Settings() const {
  PictureProcessing s;
  s.crop = crop_->isChecked();
  s.crop_top = crop_top_->value();
  s.crop_bottom = crop_bottom_->value();
  s.crop_left = crop_left_->value();
  s.crop_right = crop_right_->value();
  s.mirror = mirror_->isChecked();
  s.rotate = rotate_->isChecked();
  // Tenths back to degrees: 25 becomes 2.5.
  s.rotate_degrees = degrees_->value() / 10.0;
  // Detail pictures never pad, whatever the hidden checkbox holds.
  s.pad_square = kind_ != PictureKind::Detail && pad_->isChecked();
  s.adjust = adjust_->isChecked();
  s.brightness = brightness_->value();
  s.contrast = contrast_->value();
  s.frame = frame_box_->isChecked();
  s.frame_path = Utf8(frame_file_->text().trimmed());
  s.watermark = watermark_->isChecked();
  s.watermark_kind = logo_mark_->isChecked() ? platform::WatermarkKind::Logo : platform::WatermarkKind::Text;
  s.watermark_text = Utf8(text_->text());
  s.watermark_font = Utf8(font_->currentFont().family());
  s.watermark_text_size = text_size_->value();
  // A colour being typed keeps the last whole one.
  const QColor colour(colour_->text());
  // A colour still being typed, such as "#12", yields last_colour_; only a full "#RRGGBB" counts.
  s.watermark_colour = colour.isValid() && colour_->hasAcceptableInput() ? colour.rgb() & 0xFFFFFFu
                                                                          : last_colour_;
  s.logo_path = Utf8(logo_file_->text().trimmed());
  s.logo_size = logo_size_->value();
  s.watermark_opacity = opacity_->value();
  // An empty selection (-1) is read as position 0.
  s.watermark_position = static_cast<platform::WatermarkPosition>(std::max(0, position_->currentIndex()));
  s.watermark_margin = margin_->value();
  return s;
}

void PictureProcessingDialog::SchedulePreview() {
  // Coalesces changes: while a refresh is queued, further changes add nothing, since it will read
  // all controls when it runs.
  if (preview_pending_) return;
  preview_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Skips the work if a direct RefreshPreview has already cleared the flag.
    if (preview_pending_) RefreshPreview();
  });
}

void PictureProcessingDialog::UpdateOverlays(const PictureProcessing& s) {
  // Overlay files are read again only when their path changes, not on every slider move.
  if (s.frame_path != frame_path_) {
    frame_path_ = s.frame_path;
    // An empty path gives a null image.
    frame_ = frame_path_.empty() ? QImage() : platform::LoadOverlayFile(platform::ToPath(frame_path_)).picture;
  }
  if (s.logo_path != logo_path_) {
    logo_path_ = s.logo_path;
    logo_ = logo_path_.empty() ? QImage() : platform::LoadOverlayFile(platform::ToPath(logo_path_)).picture;
  }
  // What the run start would refuse, said here already.
  const std::string key = std::to_string(s.frame) + s.frame_path + "|" + std::to_string(s.watermark) +
                          std::to_string(static_cast<int>(s.watermark_kind)) + s.logo_path;
  // The message is set only when one of these fields changes. Other controls therefore do not set
  // the same status text again on every preview.
  if (key != problem_key_) {
    problem_key_ = key;
    gui::SetStatus(problem_, Q(CheckProcessingFiles(kind_, s)));  // said aloud when it appears
  }
}

void PictureProcessingDialog::RefreshPreview() {
  // Cleared first, so a change made from here on schedules a new refresh.
  preview_pending_ = false;
  const PictureProcessing s = Settings();
  UpdateOverlays(s);
  // Each refresh processes the unchanged before_, so the effects never stack up from one preview
  // to the next.
  after_ = platform::PictureProcessor(s, frame_, logo_).Apply(before_);
  // before_ never changes after construction, so its pixmap is set only once.
  if (before_view_->pixmap().isNull()) before_view_->setPixmap(QPixmap::fromImage(before_));
  after_view_->setPixmap(QPixmap::fromImage(after_));
  degrees_value_->setText(QString::number(s.rotate_degrees, 'f', 1) + QStringLiteral("°"));
  brightness_value_->setText(QString::number(s.brightness) + QStringLiteral(" %"));
  contrast_value_->setText(QString::number(s.contrast) + QStringLiteral(" %"));
  opacity_value_->setText(QString::number(s.watermark_opacity) + QStringLiteral(" %"));
  ++preview_count_;
}

void PictureProcessingDialog::ChooseFile(QLineEdit* edit, const QString& title) {
  const QString chosen =
      QFileDialog::getOpenFileName(this, QStringLiteral("选择") + title, edit->text(),
                                   QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
  // A cancelled dialog leaves the edit as it was.
  if (!chosen.isEmpty()) edit->setText(chosen);
}

void PictureProcessingDialog::ChooseColour() {
  // Opens on the edit's current colour; text that is no colour gives an invalid starting colour.
  const QColor chosen = QColorDialog::getColor(QColor(colour_->text()), this, QStringLiteral("选择文字颜色"));
  // A cancelled dialog returns an invalid colour, and the edit is then left alone.
  if (chosen.isValid()) colour_->setText(chosen.name(QColor::HexRgb).toUpper());
}

std::optional<PictureProcessing> EditPictureProcessing(QWidget* parent, PictureKind kind,
                                                       const PictureProcessing& settings, std::string_view picture) {
  PictureProcessingDialog dialog(kind, settings, picture, parent);
  // Cancelling or closing the dialog gives no settings, so the caller keeps its own.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Settings();
}

}  // namespace qorvalin::pinduoduo
