/*
 * Checks that the rule controls are read back from the window's settings file without the window,
 * and turned into UploadSettings. The first test writes controls with valid, emptied, unreadable,
 * out-of-range and wrong-kind values, and compares the result to the RuleControls where only the
 * readable entries change a field. The second test shows that an empty list gives a default
 * RuleControls and the defaults of the settings built from it.
 */
#include "pinduoduo/upload/rule_controls.h"

#include <gtest/gtest.h>

#include "pdd_upload/product_fixtures.h"

namespace qorvalin::pinduoduo {
namespace {

// A settings file as the window writes it, read back without the window.
TEST(RuleControls, ReadFromTheWindowsSettingsFile) {
  fixtures::TempFolder folder;
  const auto file = WindowSettingsPath(folder.path());
  ASSERT_TRUE(WriteWindowSettings(
      file, {
                {ControlKind::Check, "选择框_过滤本地重复商品", EncodeFlag(true)},
                {ControlKind::Check, "选择框大象价格处理", EncodeFlag(false)},
                {ControlKind::Edit, "编辑框大象价格修改幅度", EncodeEditText("1.05")},
                {ControlKind::Edit, "编辑框大象发布标题前缀", EncodeEditText("新款\"热卖\"")},
                {ControlKind::Edit, "编辑框大象发布_上传延迟", ""},  // emptied: the default comes back
                {ControlKind::Combo, "组合框大象改价方式", EncodeCombo({{{"加", 0}, {"减", 0}, {"乘", 0}}, 0, "加"})},
                {ControlKind::Combo, "组合框_大象商品上传位置", EncodeCombo({{{"出售中", 0}, {"仓库中", 0}}, 1, "仓库中"})},
                {ControlKind::Combo, "组合框_上传定时小时", EncodeCombo({{{"06", 0}, {"07", 0}}, 1, "07"})},
                {ControlKind::Combo, "组合框_上传定时分钟", EncodeCombo({{{"0", 0}}, -1, ""})},
                {ControlKind::Combo, "组合框大象小数位处理", "坏掉的值"},  // unreadable: the default stays
                // A selection past its list: the default stays, not a rule of -1.
                {ControlKind::Combo, "组合框_数据上传主图补充原则1", EncodeCombo({{{"不补充", 0}}, 5, ""})},
                {ControlKind::Combo, "组合框_数据上传主图补充原则", EncodeCombo({{{"不补充", 0}}, -1, ""})},
                {ControlKind::Check, "编辑框大象详情图下载数量", EncodeFlag(true)},  // another kind: ignored
                {ControlKind::Edit, "编辑框_待上传列表", EncodeEditText("/a.json\r\n/b.json")},
            }));

  // Only these fields differ from a default RuleControls. The emptied delay, the unreadable
  // decimal rule, the out-of-range picture rule, the flag under a number field's name and the
  // pending list change nothing.
  RuleControls expected;
  expected.filter_duplicates = true;
  expected.price_on = false;
  expected.price_amount = "1.05";
  expected.title_prefix = "新款\"热卖\"";
  expected.price_kind = 0;
  expected.listing_state = 1;
  expected.hour = 7;
  // The timer minute keeps the combo's selection of -1.
  expected.minute = -1;
  EXPECT_EQ(RuleControlsFrom(ReadAllWindowSettings(file)), expected);

  const UploadSettings settings = SettingsFrom(expected);
  EXPECT_TRUE(settings.rules.filter_duplicates);
  // Selection 0 is the first entry, 加, which maps to PriceKind::Add.
  EXPECT_EQ(settings.rules.price_kind, PriceKind::Add);
  EXPECT_DOUBLE_EQ(settings.rules.amount, 1.05);
  EXPECT_EQ(settings.rules.title_prefix, "新款\"热卖\"");
  EXPECT_EQ(settings.listing_state_index, 1);
  // The emptied delay field gives the 2 s default.
  EXPECT_DOUBLE_EQ(settings.delay_seconds, 2);
  // The flag written under the detail count's name is ignored, so the limit stays 2.
  EXPECT_EQ(settings.rules.detail_limit, 2);
}

TEST(RuleControls, NoFileIsTheWindowAsItIsBuilt) {
  // No entries at all read as the window's built-in state.
  EXPECT_EQ(RuleControlsFrom({}), RuleControls{});
  const UploadSettings settings = SettingsFrom({});
  EXPECT_TRUE(settings.rules.custom_titles);
  EXPECT_DOUBLE_EQ(settings.rules.amount, 1);
  EXPECT_DOUBLE_EQ(settings.rules.max_price, 9999);
  EXPECT_DOUBLE_EQ(settings.delay_seconds, 2);
  EXPECT_EQ(settings.listing_state_index, 0);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
