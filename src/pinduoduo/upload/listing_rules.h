#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The seller's listing rules: price arithmetic, its guard, stock and title rewriting
// and the picture settings. The Pinduoduo window fills a ListingRules from its
// controls for every product; everything here is plain data and pure functions.
namespace qorvalin::pinduoduo {

// Items of "组合框大象改价方式", by index.
enum class PriceKind : int { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };

// Items of "组合框大象小数位处理", by index.
enum class DecimalsMode : int { Keep = 0, WholeNumber = 1, Point88 = 2 };

// Items of "组合框大象发布淘宝主图设置" (index 0 to 4 picks the first to fifth picture).
inline constexpr int kMainChoiceRandom = 5;

// Items of "组合框_数据上传主图补充原则": where missing main pictures come from.
enum class MainSupplementRule : int { None = 0, ColourThenDetail = 1, DetailThenColour = 2 };

// Items of "组合框_数据上传主图补充原则1": where missing detail pictures come from.
enum class DetailSupplementRule : int { None = 0, MainThenColour = 1, ColourThenMain = 2 };

struct ListingRules {
  // Price rule (the four price controls).
  PriceKind price_kind = PriceKind::Multiply;
  double amount = 1;
  DecimalsMode decimals_mode = DecimalsMode::Keep;
  double extra = 0;
  // Stock and title.
  std::int64_t stock_increase = 0;
  std::string title_prefix;
  std::string title_suffix;

  // Filters of the "数据过滤" page.
  bool filter_duplicates = false;      // "过滤重复上传商品"
  bool filter_clean_words = false;     // "标题清除词"
  bool filter_brands = false;          // "过滤品牌"
  bool filter_sellers = false;         // "过滤卖家名字"
  bool filter_title_keywords = false;  // "过滤标题关键词"

  // Controls that only take effect through these fields (all off by default, so a
  // window that leaves them alone gets the plain behaviour).
  bool custom_titles = false;             // "path$$title" lines: the title replaces the listing's
  bool clean_words_in_title = false;      // clean words also leave the uploaded title
  bool price_range = false;               // "上传价格范围": the rewritten sale price must lie in
  double min_price = 0;                   //   [min_price, max_price]; a max of 0 means no upper bound
  double max_price = 0;
  bool min_title_length_on = false;       // "过滤标题字数小于" (characters of the working title)
  int min_title_length = 0;
  bool min_detail_pictures_on = false;    // "过滤详情图数量小于(图片设置删除后)"
  int min_detail_pictures = 0;
  bool min_main_pictures_on = false;      // "过滤主图数量小于"
  int min_main_pictures = 0;
  bool skip_without_colour_pictures = false;  // "过滤无颜色图商品"
  bool skip_3c = false;                   // "不复制3C产品": kept and restored, has no effect
  bool remove_brand_from_title = false;   // "去除标题品牌词"

  // Pictures.
  int main_choice = 0;                    // 0..4 = first..fifth picture first, 5 = random order
  bool delete_first_main = false;         // "删除第一张主图"
  int detail_limit = 2;                   // "只下载前 N 张图片"; 0 = no limit
  bool detail_shuffle = false;            // "详情图随机排序"
  bool supplement = false;                // "补充图片，"
  int main_target = 5;
  MainSupplementRule main_supplement_rule = MainSupplementRule::ColourThenDetail;
  int detail_target = 5;
  DetailSupplementRule detail_supplement_rule = DetailSupplementRule::MainThenColour;
  bool operator==(const ListingRules&) const = default;
};

// A number read from the start of a text ("12.5abc" -> 12.5); 0 when the text does not
// begin with one, and 0 for values no double holds ("1e400").
double ReadNumber(std::string_view text);

// A whole number read the same way, the fraction cut towards zero, clamped to 64 bits.
std::int64_t ReadWholeNumber(std::string_view text);

// A number as the C format "%.13g" writes it, in every locale.
std::string FormatNumber(double value);

// The new price as text: the price changed by kind and amount, plus extra, then shaped
// by the decimals mode (Keep truncates to two decimals). Empty text for an unknown mode
// and for a result that is no finite number (a division by 0).
std::string ApplyPriceRule(double price, DecimalsMode mode, PriceKind kind, double amount, double extra);

// True when the rule turns a price of 10 into at most 10.8 (a raise of 8 % at most).
bool PriceRuleWithinLimit(const ListingRules& rules);

// What the window shows after correcting a rule that is not within the limit.
inline constexpr std::string_view kPriceGuardMessage = "价格超出范围,自动修正为允许的最高价格";
inline constexpr std::string_view kCorrectedAmountText = "1.08";
inline constexpr std::string_view kCorrectedExtraText = "0";

// The highest rule the guard allows: multiply by 1.08, no extra, keep the decimals.
void CorrectPriceRule(ListingRules& rules);

}  // namespace qorvalin::pinduoduo
