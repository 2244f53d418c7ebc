/*
 * Table tests for the listing rules' number handling, each row giving inputs and the exact text or
 * value expected. ApplyPriceRule turns a price, a decimals mode, a price kind, an amount and an
 * extra into price text, and gives an empty text when it reaches no finite result. ReadNumber and
 * ReadWholeNumber read a leading number and fall back to zero. PriceRuleWithinLimit and
 * CorrectPriceRule judge and repair a rule by what it makes of a price of 10.
 */
#include <gtest/gtest.h>

#include "pinduoduo/upload/listing_rules.h"

namespace qorvalin::pinduoduo {
namespace {

// Worked rows: 10.8 × 1.08 is 11.664, cut to 11.66. Point88 keeps the whole part and sets .88, so
// 12.35 becomes 12.88. The extra is added after the kind's step: 10 × 1 + 0.333 is 10.333, cut to
// 10.33. With unknown kind 7, 10 + 1 gives 11.00.
TEST(ApplyPriceRule, WorkedExamplesAndEdges) {
  using K = PriceKind;
  using M = DecimalsMode;
  struct Case { double price; M mode; K kind; double amount, extra; std::string out; };
  const Case cases[] = {
      // Default rule: multiply by 1, keep the decimals (truncated to two, never rounded).
      {12, M::Keep, K::Multiply, 1, 0, "12.00"},
      {12.5, M::Keep, K::Multiply, 1, 0, "12.50"},
      {12.345, M::Keep, K::Multiply, 1, 0, "12.34"},
      {0.29, M::Keep, K::Multiply, 1, 0, "0.29"},  // %.13g, not the binary expansion
      {10.8, M::Keep, K::Multiply, 1.08, 0, "11.66"},
      {0, M::Keep, K::Multiply, 1, 0, "0.00"},
      {12.99, M::WholeNumber, K::Multiply, 1, 0, "12.00"},  // cut, despite the caption
      {12.35, M::Point88, K::Multiply, 1, 0, "12.88"},
      {9.99, M::Point88, K::Multiply, 1, 0, "9.88"},
      {10, M::Keep, K::Add, 1, 0, "11.00"},
      {10, M::Keep, K::Subtract, 2.5, 0, "7.50"},
      {10, M::Keep, K::Divide, 4, 0, "2.50"},
      {10, M::Keep, K::Multiply, 1, 0.333, "10.33"},
      {10, M::Keep, static_cast<K>(7), 3, 1, "11.00"},  // unknown kind: price unchanged, extra added
      {10, static_cast<M>(3), K::Multiply, 1, 0, ""},    // unknown mode
      {10, M::Keep, K::Divide, 0, 0, ""},                // no finite number
      {-5, M::Keep, K::Multiply, 1, 0, "-5.00"},
      {-0.345, M::Keep, K::Multiply, 1, 0, "-0.34"},
      {1e20, M::Keep, K::Multiply, 1, 0, "100000000000000000000.00"},
      {1e-5, M::Keep, K::Multiply, 1, 0, "0.00"},
      {1e20, M::WholeNumber, K::Multiply, 1, 0, "100000000000000000000.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyPriceRule(c.price, c.mode, c.kind, c.amount, c.extra), c.out)
        << c.price << " mode " << static_cast<int>(c.mode) << " kind " << static_cast<int>(c.kind);
}

// Trailing text is ignored ("12.5元" reads 12.5) and a leading space or "+" is accepted. Overflow,
// "inf" and "nan" read as 0. The whole-number reader cuts toward zero, so "-3.7" gives -3.
TEST(ReadNumber, UnreadableTextsReadAsZero) {
  struct Case { std::string text; double value; std::int64_t whole; };
  const Case cases[] = {
      {"12.5", 12.5, 12}, {"12.5元", 12.5, 12}, {" 7", 7, 7}, {"-5", -5, -5}, {"-3.7", -3.7, -3},
      {".5", 0.5, 0},     {"abc", 0, 0},       {"", 0, 0},   {".", 0, 0},   {"-", 0, 0},
      {"1e400", 0, 0},    {"inf", 0, 0},       {"nan", 0, 0}, {"1e3", 1000, 1000}, {"+2", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << c.text;
    EXPECT_EQ(ReadWholeNumber(c.text), c.whole) << c.text;
  }
  EXPECT_GT(ReadWholeNumber("1e30"), 9'000'000'000'000'000'000LL);  // clamped, not undefined
  EXPECT_EQ(FormatNumber(1234567), "1234567");
  EXPECT_EQ(FormatNumber(0.1 + 0.2), "0.3");
}

// Each row is judged for a price of 10 against 10.80: 10.88 is over the limit, and WholeNumber
// cuts 10.9 down to 10.00, which is within it.
TEST(PriceGuard, AllowsAtMostEightPercent) {
  using K = PriceKind;
  using M = DecimalsMode;
  struct Case { K kind; double amount; M mode; double extra; bool within; };
  const Case cases[] = {
      {K::Multiply, 1, M::Keep, 0, true},       // defaults
      {K::Add, 1, M::Keep, 0, false},           // 11.00
      {K::Multiply, 1.08, M::Point88, 0, false},  // 10.88
      {K::Multiply, 1, M::Point88, 0, false},     // 10.88 as well: the mode counts
      {K::Multiply, 1.08, M::Keep, 0, true},      // 10.80
      {K::Multiply, 1.09, M::WholeNumber, 0, true},  // 10.9 cut to 10.00
      {K::Add, 0.8, M::Keep, 0, true},
      {K::Multiply, 1, M::Keep, 0.81, false},
      {K::Divide, 0, M::Keep, 0, false},  // division by 0 gives no price at all
  };
  for (const auto& c : cases) {
    ListingRules rules{.price_kind = c.kind, .amount = c.amount, .decimals_mode = c.mode, .extra = c.extra};
    EXPECT_EQ(PriceRuleWithinLimit(rules), c.within) << static_cast<int>(c.kind) << " " << c.amount;
    // Every row, including those already within the limit (the defaults give 10.00), must give
    // exactly "10.80" after correction, so correction replaces the rule whatever it held.
    CorrectPriceRule(rules);
    EXPECT_TRUE(PriceRuleWithinLimit(rules));
    EXPECT_EQ(ApplyPriceRule(10, rules.decimals_mode, rules.price_kind, rules.amount, rules.extra), "10.80");
  }
  // The corrected amount's text must read back as the 1.08 that the rows above reach.
  EXPECT_DOUBLE_EQ(ReadNumber(kCorrectedAmountText), 1.08);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
