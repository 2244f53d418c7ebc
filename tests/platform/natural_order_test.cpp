#include "platform/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qorvalin::platform {
namespace {

TEST(NaturalLessTest, NumbersByValueTheRestByByteWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"demo-2.json", "demo-10.json", true},
      {"demo-10.json", "demo-2.json", false},
      {"第2批.json", "第10批.json", true},
      {"商品9", "商品09", true},     // equal numbers: fewer leading zeros first
      {"商品09", "商品9", false},
      {"a1b2", "a1b10", true},
      {"a", "a1", true},             // a name before its longer twin
      {"x.json", "x1.json", true},   // '.' sorts before digits
      {"Demo-3", "demo-10", true},   // letters without case
      {"B", "b", true},              // only case differs: upper case first, still a total order
      {"b", "B", false},
      {"same", "same", false},
      {"99999999999999999999999", "100000000000000000000000", true},  // past any integer type
      {"", "a", true},
      {"a", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;

  std::vector<std::string> names = {"demo-05.json", "demo-10.json", "demo-2.json", "Demo-1.json", "demo-5.json"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"Demo-1.json", "demo-2.json", "demo-5.json", "demo-05.json", "demo-10.json"}));
}

}  // namespace
}  // namespace qorvalin::platform
