/*
 * Builds the four rule pages of the upload tab and reads their controls back into the values a run
 * uses. Each Build function creates its widgets through ControlFactory, lays them out on a grid,
 * and stores the typed pointers in the caller's UploadControls. Only after the pages are built
 * does ReadControls see real values; until then every read helper turns a null pointer into
 * unticked, empty text or index -1. ReadRules and ReadSettings both pass ReadControls through
 * SettingsFrom. Starting values are taken from a default-constructed RuleControls, so the controls
 * start as a settings file without those entries would.
 */
#include "gui/pinduoduo/upload_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <initializer_list>

#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "keywords/keyword_list.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::ControlFactory;
using gui::Named;
using gui::Q;

// The controls start with the values a settings file without them stands for.
const RuleControls kDefaults{};

// Shown only by BuildAboutPage, in a read-only, selectable label inside a scroll area.
constexpr std::string_view kAboutText =
    "前言：拼多多上传,官方是不支持价格倍数高于1.08倍,而且不可以上传拼多多的商品到拼多多。\n\n"
    "1. 价格突破：改价方式选择\"乘\"时,价格修改幅度最高为1.08;加价、额外增加价格和小数改成0.88"
    "同样不能让商品价格超过原价的1.08倍。点击\"开始上传\"时软件会检查价格设置,超出范围时自动修正为允许的最高价格。\n\n"
    "2. 拼传拼：采集自拼多多的商品,拼多多不允许再上传到拼多多店铺,请使用其他平台采集的商品数据。\n\n"
    "3. 如需更高的加价,请在上传完成后到拼多多商家后台自行修改价格。";

// The separator this text asks for is the $$ in the read-only box placed beside it at row 3.
constexpr std::string_view kCustomTitleHelp =
    "如需自定义标题的,请按照以下格式输入地址: 商品地址$$您的自定义标题，可复制右边符号";

// Created without a parent; the container the page is added to takes ownership.
QWidget* Page(const char* name, const QString& title) { return Named(new QWidget, name, title); }

// The read helpers give unticked, empty text and -1 for a missing control. -1 is also what an
// empty QComboBox reports.
bool Ticked(const QCheckBox* box) { return box != nullptr && box->isChecked(); }
std::string Text(const QLineEdit* edit) { return edit != nullptr ? edit->text().toStdString() : std::string(); }
int Index(const QComboBox* combo) { return combo != nullptr ? combo->currentIndex() : -1; }

}  // namespace

// Six-column grid. Row 0 holds the price rule across all columns, row 1 has three label and edit
// pairs at columns 0, 2 and 4, row 2 has the delay and the checks, and row 3 has the custom-title
// help.
QWidget* BuildBasicPage(UploadControls& c) {
  QWidget* page = Page("子夹_基础操作", QStringLiteral("基础操作"));
  const ControlFactory make(page);
  auto* grid = new QGridLayout(page);

  auto* price_row = new QHBoxLayout;
  // Each assignment inside addWidget both fills the UploadControls pointer and places the widget.
  price_row->addWidget(c.price_on = make.Check("选择框大象价格处理", QStringLiteral("价格处理"), kDefaults.price_on));
  // The item order is the index ReadControls stores. It must stay in step with PriceKind, because
  // the upload tab uses PriceKind::Multiply directly as an index here.
  price_row->addWidget(c.price_kind =
                           make.Combo("组合框大象改价方式", {"加", "减", "乘", "除"}, kDefaults.price_kind, QStringLiteral("改价方式")));
  price_row->addWidget(c.price_amount =
                           make.Number("编辑框大象价格修改幅度", Q(kDefaults.price_amount), QStringLiteral("价格修改幅度")));
  // Index order must match DecimalsMode, which the upload tab casts to an index when it corrects
  // the price rule.
  price_row->addWidget(c.decimals = make.Combo("组合框大象小数位处理", {"不改变小数", "四舍五入取整", "小数改成0.88"},
                                               kDefaults.decimals, QStringLiteral("小数位处理")));
  c.price_extra = make.Number("编辑框大象额外增加价格", Q(kDefaults.price_extra), QStringLiteral("额外增加价格"));
  price_row->addWidget(make.Label("标签_额外增加价格", QStringLiteral("加"), c.price_extra));
  price_row->addWidget(c.price_extra);
  price_row->addStretch(1);
  grid->addLayout(price_row, 0, 0, 1, 6);

  // Puts the label at the given column of row 1 and the edit one column to its right, returning
  // the edit for UploadControls.
  auto labelled = [&](int column, const char* label_name, const QString& text, const char* edit_name,
                      const QString& value) {
    QLineEdit* edit = make.Edit(edit_name, value, text);
    grid->addWidget(make.Label(label_name, text, edit), 1, column);
    grid->addWidget(edit, 1, column + 1);
    return edit;
  };
  c.stock_increase =
      labelled(0, "标签_库存批量增加", QStringLiteral("库存批量增加"), "编辑框_数据上传_库存批量增加", Q(kDefaults.stock_increase));
  // The prefix and suffix start empty rather than from the defaults.
  c.title_prefix = labelled(2, "标签_标题前缀", QStringLiteral("标题前缀"), "编辑框大象发布标题前缀", QString());
  c.title_suffix = labelled(4, "标签_标题后缀", QStringLiteral("标题后缀"), "编辑框大象发布标题后缀", QString());

  auto* delay_row = new QHBoxLayout;
  c.delay = make.Number("编辑框大象发布_上传延迟", Q(kDefaults.delay), QStringLiteral("上传延迟"));
  delay_row->addWidget(make.Label("标签_上传延迟", QStringLiteral("上传延迟"), c.delay));
  delay_row->addWidget(c.delay);
  delay_row->addWidget(make.Label("标签_上传延迟秒", QStringLiteral("秒")));
  delay_row->addStretch(1);
  grid->addLayout(delay_row, 2, 0, 1, 2);
  // Read by the upload tab when a product is reported uploaded, to drop that line from the pending
  // list.
  c.remove_uploaded = make.Check("选择框_上传列表中删除", QStringLiteral("上传过的商品,从待上传列表中删除"));
  grid->addWidget(c.remove_uploaded, 2, 2, 1, 2);
  grid->addWidget(make.Check("选择框_数据上传_精细化上传1", QStringLiteral("偏远地区包邮")), 2, 4, 1, 2);

  auto* marker = make.Edit("编辑框15", QStringLiteral("$$"), QStringLiteral("自定义标题分隔符"));
  marker->setReadOnly(true);
  // Sized to the width of six dollar signs plus 12 pixels, so the box stays narrow but the
  // separator fits.
  marker->setMaximumWidth(marker->fontMetrics().horizontalAdvance(QStringLiteral("$$$$$$")) + 12);
  auto* help = make.Label("标签_自定义标题说明", Q(kCustomTitleHelp), marker);
  help->setWordWrap(true);
  grid->addWidget(help, 3, 0, 1, 5);
  grid->addWidget(marker, 3, 5);
  // The empty stretching row 4 keeps the rows above at the top of the page.
  grid->setRowStretch(4, 1);
  return page;
}

// Each list row pairs a check with a "设置" button. The button opens the keyword editor on its list.
QWidget* BuildFilterPage(UploadControls& c, const OpenKeywordEditor& open_editor) {
  QWidget* page = Page("子夹_数据过滤", QStringLiteral("数据过滤"));
  const ControlFactory make(page);
  auto* grid = new QGridLayout(page);
  auto list_row = [&](int row, const char* check_name, const QString& caption, const char* button_name,
                      std::string_view list) {
    QCheckBox* check = make.Check(check_name, caption);
    grid->addWidget(check, row, 0);
    auto* button = make.Button(button_name, QStringLiteral("设置"), QStringLiteral("设置") + caption);
    // open_editor is copied into the slot, so the buttons keep working after this function
    // returns. list is kept only as a view, so the names passed in must outlive the page.
    QObject::connect(button, &QPushButton::clicked, page, [open_editor, list] { open_editor(list); });
    grid->addWidget(button, row, 1);
    return check;
  };

  // Ticked for a store that has no settings yet: a second run of the same
  // list then skips what the first one uploaded.
  c.filter_duplicates = make.Check("选择框_过滤本地重复商品", QStringLiteral("过滤重复上传商品"), true);
  grid->addWidget(c.filter_duplicates, 0, 0, 1, 2);
  c.clean_words = list_row(1, "选择框标题清除词", QStringLiteral("标题清除词"), "按钮大象发布清除词", keywords::kTitleClearList);
  c.filter_brands =
      list_row(2, "选择框过滤品牌词", QStringLiteral("过滤品牌"), "按钮设置品牌过滤关键词", keywords::kBrandFilterList);
  c.filter_sellers = list_row(3, "选择框过滤卖家名字", QStringLiteral("过滤卖家名字"), "按钮设置品牌过滤关键词1",
                              keywords::kSellerNameList);
  c.filter_title_keywords = list_row(4, "选择框过滤标题关键词", QStringLiteral("过滤标题关键词"),
                                     "按钮设置标题过滤关键词", keywords::kTitleFilterList);

  auto* range = new QHBoxLayout;
  // The price range sits in column 2 of row 0, beside the duplicate filter in columns 0 and 1.
  range->addWidget(c.price_range = make.Check("选择框大象总店价格范围", QStringLiteral("上传价格范围")));
  range->addWidget(c.min_price =
                       make.Number("编辑框大象总店最低价", Q(kDefaults.min_price), QStringLiteral("上传价格范围最低价")));
  range->addWidget(make.Text(QStringLiteral("-")));
  range->addWidget(c.max_price =
                       make.Number("编辑框大象总店最高价", Q(kDefaults.max_price), QStringLiteral("上传价格范围最高价")));
  range->addStretch(1);
  grid->addLayout(range, 0, 2);
  // check and edit are references to UploadControls members, so each call fills both pointers. The
  // check and the number share one caption.
  auto limit_row = [&](int row, QCheckBox*& check, const char* check_name, const QString& caption, QLineEdit*& edit,
                       const char* edit_name, const QString& value) {
    auto* line = new QHBoxLayout;
    line->addWidget(check = make.Check(check_name, caption));
    line->addWidget(edit = make.Number(edit_name, value, caption));
    line->addStretch(1);
    grid->addLayout(line, row, 2);
  };
  limit_row(1, c.min_title_length_on, "选择框大象过滤标题字数", QStringLiteral("过滤标题字数小于"), c.min_title_length,
            "编辑框大象过滤标题字数", Q(kDefaults.min_title_length));
  limit_row(2, c.min_detail_pictures_on, "选择框大象发布过滤详情图数量",
            QStringLiteral("过滤详情图数量小于(图片设置删除后)"), c.min_detail_pictures, "编辑框大象发布过滤详情图数量",
            Q(kDefaults.min_detail_pictures));
  limit_row(3, c.min_main_pictures_on, "选择框大象发布过滤主图数量", QStringLiteral("过滤主图数量小于"),
            c.min_main_pictures, "编辑框大象发布过滤主图数量", Q(kDefaults.min_main_pictures));
  c.skip_without_colour = make.Check("选择框大象发布过滤颜色图数量", QStringLiteral("过滤无颜色图商品"));
  grid->addWidget(c.skip_without_colour, 4, 2);
  auto* more = new QHBoxLayout;
  more->addWidget(c.skip_3c = make.Check("选择框大象发布过滤3C产品", QStringLiteral("不复制3C产品")));
  more->addWidget(c.remove_brand = make.Check("选择框大象发布去除标题品牌词", QStringLiteral("去除标题品牌词")));
  more->addStretch(1);
  grid->addLayout(more, 5, 2);
  // Column 2 takes the spare width; row 6 takes the spare height.
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(6, 1);
  return page;
}

QWidget* BuildPicturePage(UploadControls& c) {
  QWidget* page = Page("子夹_图片设置", QStringLiteral("图片设置"));
  const ControlFactory make(page);
  auto* grid = new QGridLayout(page);
  // Lays the given widgets out left to right in column 0 of the given row, with a stretch after
  // them.
  auto row = [&](int at, std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    for (QWidget* w : widgets) line->addWidget(w);
    line->addStretch(1);
    grid->addLayout(line, at, 0);
  };

  // The stored value is the selected index, from the five fixed positions to the last entry.
  c.main_choice = make.Combo("组合框大象发布淘宝主图设置",
                             {"第一张做主图", "第二张做主图", "第三张做主图", "第四张做主图", "第五张做主图", "随机排序"},
                             kDefaults.main_choice, QStringLiteral("主图设置"));
  c.delete_first_main = make.Check("选择框大象删除第一张主图", QStringLiteral("删除第一张主图"));
  row(0, {make.Label("标签_主图设置", QStringLiteral("主图设置"), c.main_choice), c.main_choice, c.delete_first_main});
  c.detail_limit = make.Number("编辑框大象详情图下载数量", Q(kDefaults.detail_limit), QStringLiteral("详情图设置,只下载前几张图片"));
  c.detail_shuffle = make.Check("选择框大象发布详情图随机排序", QStringLiteral("详情图随机排序"));
  row(1, {make.Label("标签_详情图设置", QStringLiteral("详情图设置,只下载前"), c.detail_limit), c.detail_limit,
          make.Text(QStringLiteral("张图片")), c.detail_shuffle});
  c.supplement = make.Check("选择框_上传_补充图片", QStringLiteral("补充图片，"));
  c.main_target = make.Number("编辑框大象发布_主图补充数量", Q(kDefaults.main_target), QStringLiteral("主图补充到"));
  c.main_supplement_rule =
      make.Combo("组合框_数据上传主图补充原则", {"不补充", "主图增加顺序(颜色图→详情图)", "主图增加顺序(详情图→颜色图)"}, kDefaults.main_supplement_rule,
                 QStringLiteral("主图补充原则"));
  row(2, {c.supplement, make.Label("标签_主图补充到", QStringLiteral("主图补充到"), c.main_target), c.main_target,
          make.Text(QStringLiteral("张,原则")), c.main_supplement_rule});
  c.detail_target = make.Number("编辑框大象发布_详情图补充数量", Q(kDefaults.detail_target), QStringLiteral("详情图补充到"));
  c.detail_supplement_rule = make.Combo("组合框_数据上传主图补充原则1",
                                        {"不补充", "详情图增加顺序(主图→颜色图)", "详情图增加顺序(颜色图→主图)"}, kDefaults.detail_supplement_rule,
                                        QStringLiteral("详情图补充原则"));
  row(3, {make.Label("标签_详情图补充到", QStringLiteral("，详情图补充到"), c.detail_target), c.detail_target,
          make.Text(QStringLiteral("张,原则")), c.detail_supplement_rule});

  // The picture-processing switches are kept with the window; the upload tab
  // gives their "设置" buttons the settings dialog.
  auto* processing = new QHBoxLayout;
  // check and button are references to UploadControls members. The button is made by
  // make.Unavailable; the upload tab's constructor enables it, connects it and clears its tooltip
  // and description.
  auto processing_pair = [&](QCheckBox*& check, QPushButton*& button, const char* check_name, const QString& caption,
                             const char* button_name) {
    processing->addWidget(check = make.Check(check_name, caption));
    processing->addWidget(button = make.Unavailable(button_name, QStringLiteral("设置"), QStringLiteral("设置") + caption));
  };
  processing_pair(c.main_processing, c.main_processing_settings, "选择框_上传_主图处理", QStringLiteral("主图处理"),
                  "按钮_上传_主图处理设置");
  processing_pair(c.detail_processing, c.detail_processing_settings, "选择框_上传_详情图处理",
                  QStringLiteral("详情图处理"), "按钮_上传_详情图处理设置");
  processing_pair(c.colour_processing, c.colour_processing_settings, "选择框_上传_颜色图处理",
                  QStringLiteral("颜色图处理"), "按钮_上传_颜色图处理设置");
  processing->addStretch(1);
  grid->addLayout(processing, 4, 0);
  grid->setRowStretch(5, 1);
  return page;
}

QWidget* BuildAboutPage() {
  QWidget* page = Page("子夹_关于价格突破或拼传拼", QStringLiteral("关于价格突破或拼传拼"));
  auto* layout = new QVBoxLayout(page);
  auto* scroll = new QScrollArea(page);
  // Resizing the label with the scroll area lets the word wrap follow the page width.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* text = Named(new QLabel(Q(kAboutText)), "标签_价格突破说明", QStringLiteral("关于价格突破或拼传拼"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Selectable but not editable, so the text can be copied.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  scroll->setWidget(text);
  layout->addWidget(scroll);
  return page;
}

// Every field comes from its pointer at call time. Numbers stay as the typed text, and converting
// them is left to SettingsFrom and whatever else reads RuleControls.
RuleControls ReadControls(const UploadControls& c) {
  RuleControls v;
  v.price_on = Ticked(c.price_on);
  v.price_kind = Index(c.price_kind);
  v.price_amount = Text(c.price_amount);
  v.decimals = Index(c.decimals);
  v.price_extra = Text(c.price_extra);
  v.stock_increase = Text(c.stock_increase);
  v.title_prefix = Text(c.title_prefix);
  v.title_suffix = Text(c.title_suffix);
  v.delay = Text(c.delay);
  v.remove_uploaded = Ticked(c.remove_uploaded);

  v.filter_duplicates = Ticked(c.filter_duplicates);
  v.clean_words = Ticked(c.clean_words);
  v.filter_brands = Ticked(c.filter_brands);
  v.filter_sellers = Ticked(c.filter_sellers);
  v.filter_title_keywords = Ticked(c.filter_title_keywords);
  v.price_range = Ticked(c.price_range);
  v.min_price = Text(c.min_price);
  v.max_price = Text(c.max_price);
  v.min_title_length_on = Ticked(c.min_title_length_on);
  v.min_title_length = Text(c.min_title_length);
  v.min_detail_pictures_on = Ticked(c.min_detail_pictures_on);
  v.min_detail_pictures = Text(c.min_detail_pictures);
  v.min_main_pictures_on = Ticked(c.min_main_pictures_on);
  v.min_main_pictures = Text(c.min_main_pictures);
  v.skip_without_colour = Ticked(c.skip_without_colour);
  v.skip_3c = Ticked(c.skip_3c);
  v.remove_brand = Ticked(c.remove_brand);

  v.main_choice = Index(c.main_choice);
  v.delete_first_main = Ticked(c.delete_first_main);
  v.main_processing = Ticked(c.main_processing);
  v.detail_processing = Ticked(c.detail_processing);
  v.colour_processing = Ticked(c.colour_processing);
  v.detail_limit = Text(c.detail_limit);
  v.detail_shuffle = Ticked(c.detail_shuffle);
  v.supplement = Ticked(c.supplement);
  v.main_target = Text(c.main_target);
  v.main_supplement_rule = Index(c.main_supplement_rule);
  v.detail_target = Text(c.detail_target);
  v.detail_supplement_rule = Index(c.detail_supplement_rule);

  // A missing listing-state combo gives 0, not the -1 that Index would give.
  v.listing_state = c.listing_state != nullptr ? c.listing_state->currentIndex() : 0;
  v.scheduled = Ticked(c.scheduled);
  // Gives -1 for a missing combo or no selection. Otherwise it parses the shown text: with items
  // "0" to "59", choosing "7" gives 7, the same as the index.
  auto time_part = [](const QComboBox* combo) {
    if (combo == nullptr || combo->currentIndex() < 0) return -1;
    return static_cast<int>(ReadWholeNumber(combo->currentText().toStdString()));
  };
  v.hour = time_part(c.hour);
  v.minute = time_part(c.minute);
  v.second = time_part(c.second);
  return v;
}

// Builds the full settings and keeps only their rules.
ListingRules ReadRules(const UploadControls& c) { return SettingsFrom(ReadControls(c)).rules; }

UploadSettings ReadSettings(const UploadControls& c) { return SettingsFrom(ReadControls(c)); }

// Covers the kind, amount, decimals and extra-price controls but not the price_on check. The
// upload tab turns them off when a run starts and back on in EndRun. Null pointers are skipped, so
// this also works before the pages are built.
void SetPriceControlsEnabled(const UploadControls& c, bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{c.price_kind, c.price_amount, c.decimals, c.price_extra})
    if (w != nullptr) w->setEnabled(enabled);
}

}  // namespace qorvalin::pinduoduo
