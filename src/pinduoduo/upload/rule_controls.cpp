/*
 * Turns the saved values of the upload tab's controls into RuleControls, and RuleControls into the
 * run's UploadSettings. kBindings pairs each saved control name with the member it fills. The
 * variant's alternative tells the expected kind: a tick, an edit text, a combo position, or a
 * combo's shown number. RuleControlsFrom finds each binding's saved value and lets Apply decode
 * it, keeping the default when the kind differs or decoding fails. SettingsFrom then parses the
 * texts as numbers and casts combo positions to the rule enums.
 */
#include "pinduoduo/upload/rule_controls.h"

#include <string_view>
#include <variant>

namespace qorvalin::pinduoduo {
namespace {

// A combo whose value is the number it shows rather than its position.
struct TimeCombo {
  // A distinct type, so the variant can tell a time combo from a position combo, though both fill
  // an int member.
  int RuleControls::*member;
};

using Member = std::variant<bool RuleControls::*, std::string RuleControls::*, int RuleControls::*, TimeCombo>;

struct Binding {
  std::string_view name;  // the control's object name, its key in the file
  Member member;
};

// Every rule control the window saves, by the name it saves it under.
constexpr Binding kBindings[] = {
    {"选择框大象价格处理", &RuleControls::price_on},
    {"组合框大象改价方式", &RuleControls::price_kind},
    {"编辑框大象价格修改幅度", &RuleControls::price_amount},
    {"组合框大象小数位处理", &RuleControls::decimals},
    {"编辑框大象额外增加价格", &RuleControls::price_extra},
    {"编辑框_数据上传_库存批量增加", &RuleControls::stock_increase},
    {"编辑框大象发布标题前缀", &RuleControls::title_prefix},
    {"编辑框大象发布标题后缀", &RuleControls::title_suffix},
    {"编辑框大象发布_上传延迟", &RuleControls::delay},
    {"选择框_上传列表中删除", &RuleControls::remove_uploaded},
    {"选择框_过滤本地重复商品", &RuleControls::filter_duplicates},
    {"选择框标题清除词", &RuleControls::clean_words},
    {"选择框过滤品牌词", &RuleControls::filter_brands},
    {"选择框过滤卖家名字", &RuleControls::filter_sellers},
    {"选择框过滤标题关键词", &RuleControls::filter_title_keywords},
    {"选择框大象总店价格范围", &RuleControls::price_range},
    {"编辑框大象总店最低价", &RuleControls::min_price},
    {"编辑框大象总店最高价", &RuleControls::max_price},
    {"选择框大象过滤标题字数", &RuleControls::min_title_length_on},
    {"编辑框大象过滤标题字数", &RuleControls::min_title_length},
    {"选择框大象发布过滤详情图数量", &RuleControls::min_detail_pictures_on},
    {"编辑框大象发布过滤详情图数量", &RuleControls::min_detail_pictures},
    {"选择框大象发布过滤主图数量", &RuleControls::min_main_pictures_on},
    {"编辑框大象发布过滤主图数量", &RuleControls::min_main_pictures},
    {"选择框大象发布过滤颜色图数量", &RuleControls::skip_without_colour},
    {"选择框大象发布过滤3C产品", &RuleControls::skip_3c},
    {"选择框大象发布去除标题品牌词", &RuleControls::remove_brand},
    {"组合框大象发布淘宝主图设置", &RuleControls::main_choice},
    {"选择框大象删除第一张主图", &RuleControls::delete_first_main},
    {"选择框_上传_主图处理", &RuleControls::main_processing},
    {"选择框_上传_详情图处理", &RuleControls::detail_processing},
    {"选择框_上传_颜色图处理", &RuleControls::colour_processing},
    {"编辑框大象详情图下载数量", &RuleControls::detail_limit},
    {"选择框大象发布详情图随机排序", &RuleControls::detail_shuffle},
    {"选择框_上传_补充图片", &RuleControls::supplement},
    {"编辑框大象发布_主图补充数量", &RuleControls::main_target},
    {"组合框_数据上传主图补充原则", &RuleControls::main_supplement_rule},
    {"编辑框大象发布_详情图补充数量", &RuleControls::detail_target},
    {"组合框_数据上传主图补充原则1", &RuleControls::detail_supplement_rule},
    {"组合框_大象商品上传位置", &RuleControls::listing_state},
    {"选择框_上传定时任务", &RuleControls::scheduled},
    {"组合框_上传定时小时", TimeCombo{&RuleControls::hour}},
    {"组合框_上传定时分钟", TimeCombo{&RuleControls::minute}},
    {"组合框_上传定时秒", TimeCombo{&RuleControls::second}},
};

// Each branch returns without change when the saved kind differs from the member's. A mismatched
// or undecodable value therefore leaves the member's default in place.
void Apply(RuleControls& controls, const Binding& binding, const ControlSetting& value) {
  if (auto flag = std::get_if<bool RuleControls::*>(&binding.member)) {
    if (value.kind != ControlKind::Check) return;
    // A flag that does not decode keeps the default.
    if (std::optional<bool> on = DecodeFlag(value.value)) controls.*(*flag) = *on;
  } else if (auto text = std::get_if<std::string RuleControls::*>(&binding.member)) {
    if (value.kind != ControlKind::Edit) return;
    if (std::optional<std::string> decoded = DecodeEditText(value.value)) controls.*(*text) = *decoded;
  } else if (auto index = std::get_if<int RuleControls::*>(&binding.member)) {
    if (value.kind != ControlKind::Combo) return;
    // A selection past the combo's list comes back as none; it keeps the default,
    // as no rule has a meaning for -1.
    std::optional<ComboState> combo = DecodeCombo(value.value);
    if (combo && combo->selected >= 0) controls.*(*index) = combo->selected;
  } else if (auto time = std::get_if<TimeCombo>(&binding.member)) {
    if (value.kind != ControlKind::Combo) return;
    if (std::optional<ComboState> combo = DecodeCombo(value.value))
      controls.*(time->member) = combo->selected < 0 ? -1 : static_cast<int>(ReadWholeNumber(combo->text));
  }
}

// Narrows the whole number read from the text to int.
int Whole(const std::string& text) { return static_cast<int>(ReadWholeNumber(text)); }

}  // namespace

UploadSettings SettingsFrom(const RuleControls& c) {
  ListingRules r;
  // The combo position is cast straight to the enum, so the combo's item order must follow the
  // enum's order.
  r.price_kind = static_cast<PriceKind>(c.price_kind);
  r.amount = ReadNumber(c.price_amount);
  r.decimals_mode = static_cast<DecimalsMode>(c.decimals);
  r.extra = ReadNumber(c.price_extra);
  // The stock increase is read as a whole number, while the price amount and extra are read as
  // numbers.
  r.stock_increase = ReadWholeNumber(c.stock_increase);
  r.title_prefix = c.title_prefix;
  r.title_suffix = c.title_suffix;

  r.filter_duplicates = c.filter_duplicates;
  r.filter_clean_words = c.clean_words;
  r.filter_brands = c.filter_brands;
  r.filter_sellers = c.filter_sellers;
  r.filter_title_keywords = c.filter_title_keywords;
  // The help label invites "path$$title" lines, and a seller who ticks the
  // clean words expects them gone from the title that is uploaded.
  r.custom_titles = true;
  // One tick drives both the clean-words filter and removing those words from the uploaded title.
  r.clean_words_in_title = r.filter_clean_words;
  r.price_range = c.price_range;
  r.min_price = ReadNumber(c.min_price);
  r.max_price = ReadNumber(c.max_price);
  r.min_title_length_on = c.min_title_length_on;
  r.min_title_length = Whole(c.min_title_length);
  r.min_detail_pictures_on = c.min_detail_pictures_on;
  r.min_detail_pictures = Whole(c.min_detail_pictures);
  r.min_main_pictures_on = c.min_main_pictures_on;
  r.min_main_pictures = Whole(c.min_main_pictures);
  r.skip_without_colour_pictures = c.skip_without_colour;
  r.skip_3c = c.skip_3c;
  r.remove_brand_from_title = c.remove_brand;

  // No selection (-1) becomes the first choice.
  r.main_choice = c.main_choice < 0 ? 0 : c.main_choice;
  r.delete_first_main = c.delete_first_main;
  r.detail_limit = Whole(c.detail_limit);
  r.detail_shuffle = c.detail_shuffle;
  r.supplement = c.supplement;
  r.main_target = Whole(c.main_target);
  r.main_supplement_rule = static_cast<MainSupplementRule>(c.main_supplement_rule);
  r.detail_target = Whole(c.detail_target);
  r.detail_supplement_rule = static_cast<DetailSupplementRule>(c.detail_supplement_rule);

  UploadSettings s;
  s.rules = std::move(r);
  // The raw index, -1 included, is passed on; ShopFields sends -1 as state 0 and any other index
  // plus one.
  s.listing_state_index = c.listing_state;
  s.scheduled = c.scheduled;
  // The time fields may hold -1 when their combo had no selection.
  s.hour = c.hour;
  s.minute = c.minute;
  s.second = c.second;
  s.delay_seconds = ReadNumber(c.delay);
  s.remove_uploaded = c.remove_uploaded;
  // The three picture-processing ticks travel together.
  s.processing = {.main = c.main_processing, .detail = c.detail_processing, .colour = c.colour_processing};
  return s;
}

RuleControls RuleControlsFrom(const std::vector<ControlSetting>& values) {
  RuleControls controls;
  // The outer loop runs over the bindings, and the break takes the first saved value with that
  // name. A duplicate name later in the file is therefore ignored, as are names no binding lists.
  for (const Binding& binding : kBindings)
    for (const ControlSetting& value : values)
      if (value.name == binding.name) {
        Apply(controls, binding, value);
        break;
      }
  return controls;
}

}  // namespace qorvalin::pinduoduo
