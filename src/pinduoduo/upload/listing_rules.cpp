#include "pinduoduo/upload/listing_rules.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qorvalin::pinduoduo {

double ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars would also take "inf" and "nan"; a price text never means those.
  if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return 0;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)ptr;
  if (ec != std::errc() || !std::isfinite(value)) return 0;
  return negative ? -value : value;
}

std::int64_t ReadWholeNumber(std::string_view text) {
  const double value = std::trunc(ReadNumber(text));
  constexpr double kMax = 9.2e18;  // inside int64 range with room for the cast
  if (value >= kMax) return static_cast<std::int64_t>(kMax);
  if (value <= -kMax) return -static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(value);
}

std::string FormatNumber(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
  if (ec != std::errc()) return {};
  return std::string(buf, ptr);
}

namespace {

double RuleValue(double price, PriceKind kind, double amount, double extra) {
  double x = price;
  switch (kind) {
    case PriceKind::Add: x = price + amount; break;
    case PriceKind::Subtract: x = price - amount; break;
    case PriceKind::Multiply: x = price * amount; break;
    case PriceKind::Divide: x = price / amount; break;
  }
  return x + extra;
}

// The whole part (fraction cut towards zero) as text, without a "-0".
std::string WholePartText(double x) {
  const double whole = std::trunc(x) + 0.0;
  std::string text = FormatNumber(whole);
  if (text.find('e') != std::string::npos) {
    char buf[512];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
    if (ec == std::errc()) text.assign(buf, ptr);
  }
  return text;
}

}  // namespace

std::string ApplyPriceRule(double price, DecimalsMode mode, PriceKind kind, double amount, double extra) {
  const double x = RuleValue(price, kind, amount, extra);
  if (!std::isfinite(x)) return {};
  switch (mode) {
    case DecimalsMode::Keep: {
      std::string text = FormatNumber(x);
      // %.13g falls back to an exponent for very small or very large values; a price
      // text must stay plain, so those take the whole-part form (0.00 for tiny ones).
      if (text.find('e') != std::string::npos) return WholePartText(x) + ".00";
      const std::size_t dot = text.rfind('.');
      if (dot == std::string::npos) return text + ".00";
      const std::size_t digits = text.size() - dot - 1;
      if (digits == 1) return text + "0";
      if (digits == 2) return text;
      // Truncated, never rounded. The text before the dot is the whole part, and keeps
      // the sign of values between -1 and 0.
      return text.substr(0, dot + 3);
    }
    case DecimalsMode::WholeNumber:
      return WholePartText(x) + ".00";
    case DecimalsMode::Point88:
      return FormatNumber(std::trunc(x) + 0.88);
  }
  return {};
}

bool PriceRuleWithinLimit(const ListingRules& rules) {
  const double x = RuleValue(10, rules.price_kind, rules.amount, rules.extra);
  // A rule that gives no number at all (a division by 0) is no rule to upload with.
  if (!std::isfinite(x)) return false;
  const double r = ReadNumber(ApplyPriceRule(10, rules.decimals_mode, rules.price_kind, rules.amount, rules.extra));
  return r - 10.8 <= 0.0000001;
}

void CorrectPriceRule(ListingRules& rules) {
  rules.amount = 1.08;
  rules.price_kind = PriceKind::Multiply;
  rules.extra = 0;
  rules.decimals_mode = DecimalsMode::Keep;
}

}  // namespace qorvalin::pinduoduo
