#pragma once

#include <string>
#include <vector>

#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/window_settings.h"

// The rule controls of the "商品上传" tab as plain values: ticks, edit texts and
// combo selections, as the window shows them and as its settings file keeps
// them under the controls' names. The window reads its controls into this and
// builds its controls with these defaults; a run without a window reads it
// from the settings file. Both turn it into the run's settings the same way.
namespace qorvalin::pinduoduo {

struct RuleControls {
  // 基础操作
  bool price_on = true;               // 选择框大象价格处理 (kept with the window, no effect)
  int price_kind = static_cast<int>(PriceKind::Multiply);  // 组合框大象改价方式
  std::string price_amount = "1";     // 编辑框大象价格修改幅度
  int decimals = static_cast<int>(DecimalsMode::Keep);     // 组合框大象小数位处理
  std::string price_extra = "";       // 编辑框大象额外增加价格
  std::string stock_increase = "0";   // 编辑框_数据上传_库存批量增加
  std::string title_prefix = "";      // 编辑框大象发布标题前缀
  std::string title_suffix = "";      // 编辑框大象发布标题后缀
  std::string delay = "2";            // 编辑框大象发布_上传延迟
  bool remove_uploaded = false;       // 选择框_上传列表中删除
  // 数据过滤
  bool filter_duplicates = true;      // 选择框_过滤本地重复商品 (ticked for a new store)
  bool clean_words = false;           // 选择框标题清除词
  bool filter_brands = false;         // 选择框过滤品牌词
  bool filter_sellers = false;        // 选择框过滤卖家名字
  bool filter_title_keywords = false; // 选择框过滤标题关键词
  bool price_range = false;           // 选择框大象总店价格范围
  std::string min_price = "0";        // 编辑框大象总店最低价
  std::string max_price = "9999";     // 编辑框大象总店最高价
  bool min_title_length_on = false;   // 选择框大象过滤标题字数
  std::string min_title_length = "10";
  bool min_detail_pictures_on = false;
  std::string min_detail_pictures = "1";
  bool min_main_pictures_on = false;
  std::string min_main_pictures = "1";
  bool skip_without_colour = false;
  bool skip_3c = false;
  bool remove_brand = false;
  // 图片设置
  int main_choice = 0;
  bool delete_first_main = false;
  bool main_processing = false;       // 选择框_上传_主图处理
  bool detail_processing = false;     // 选择框_上传_详情图处理
  bool colour_processing = false;     // 选择框_上传_颜色图处理
  std::string detail_limit = "2";
  bool detail_shuffle = false;
  bool supplement = false;
  std::string main_target = "5";
  int main_supplement_rule = static_cast<int>(MainSupplementRule::ColourThenDetail);
  std::string detail_target = "5";
  int detail_supplement_rule = static_cast<int>(DetailSupplementRule::MainThenColour);
  // Beside the pending list.
  int listing_state = 0;              // 组合框_大象商品上传位置
  bool scheduled = false;             // 选择框_上传定时任务
  // The time combos: the number shown, -1 without a selection.
  int hour = 0, minute = 0, second = 0;

  bool operator==(const RuleControls&) const = default;
};

// The run's settings from the controls' values.
UploadSettings SettingsFrom(const RuleControls& controls);

// The controls' values a settings file holds (ReadAllWindowSettings); a value
// the file lacks or cannot be read keeps its default, as the window's restore
// leaves such a control as it was built.
RuleControls RuleControlsFrom(const std::vector<ControlSetting>& values);

}  // namespace qorvalin::pinduoduo
