#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;

TEST(WindowSettingsCodec, EditTextsSurviveTheFileForm) {
  struct Case { std::string text; std::string stored; std::string back; };
  const Case cases[] = {
      {"C:\\a.json\r\nC:\\b.json", "C:\\a.json><br><C:\\b.json", "C:\\a.json\r\nC:\\b.json"},
      {"say \"hi\"", "say #引号hi#引号", "say \"hi\""},
      // A text holding the marker itself comes back with a quote in its place.
      {"a#引号b", "a#引号b", "a\"b"},
      // A lone LF or CR must not reach the ini line; it is a line break like CR LF.
      {"a\nb\rc", "a><br><b><br><c", "a\r\nb\r\nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeEditText(c.text), c.stored);
    EXPECT_EQ(DecodeEditText(c.stored).value_or("<none>"), c.back);
  }
  EXPECT_FALSE(DecodeEditText("").has_value());  // emptied: the control keeps its default
  EXPECT_EQ(EncodeFlag(true), "真");
  EXPECT_EQ(EncodeFlag(false), "假");
  EXPECT_EQ(DecodeFlag("假"), false);
  EXPECT_EQ(DecodeFlag("yes"), true);
  EXPECT_FALSE(DecodeFlag("").has_value());
}

TEST(WindowSettingsCodec, ComboValues) {
  const ComboState state{{{"出售中", 0}, {"仓库中", 0}}, 0, "出售中"};
  EXPECT_EQ(EncodeCombo(state), "出售中<|>0<||>仓库中<|>0<||>0<|>出售中");
  EXPECT_EQ(DecodeCombo(EncodeCombo(state)), state);

  const ComboState quoted{{{"a\"b", -7}, {"", 3}}, -1, "typed \"x\""};
  EXPECT_EQ(EncodeCombo(quoted), "a#引号b<|>-7<||><|>3<||>-1<|>typed #引号x#引号");
  EXPECT_EQ(DecodeCombo(EncodeCombo(quoted)), quoted);

  // Values that are not whole keep the combo as built: foreign ones, and a
  // file cut anywhere before the last "<|>" (the items left before the cut
  // would replace the window's list).
  for (const char* cut : {"", "出售中<|>0", "不补充<|>0<||>主图增", "不补充<|>0<||>主图增<|", "不补充<|>0<||>主图增<|>",
                          "不补充<|>0<||>主图增<|>0<||>", "不补充<|>0<||>主图增<|>0<||>1", "a<||>0<|>a",
                          "a<|>1x<||>0<|>a", "a<|>1<||>x<|>a"})
    EXPECT_FALSE(DecodeCombo(cut).has_value()) << cut;
  // A value cut inside the current text keeps every item (a fixed list shows
  // its item's own text); a selection past the items reads as none.
  EXPECT_EQ(DecodeCombo("a<|>1<||>b<|>2<||>1<|>"), (ComboState{{{"a", 1}, {"b", 2}}, 1, ""}));
  EXPECT_EQ(DecodeCombo("a<|>1<||>9<|>zz"), (ComboState{{{"a", 1}}, -1, "zz"}));
}

TEST(WindowSettingsCodec, DatesWithAndWithoutTime) {
  struct Case { DateValue date; std::string text; };
  const Case cases[] = {
      {{2024, 3, 5}, "2024年3月5日"},
      {{2024, 12, 31, 7}, "2024年12月31日7时"},
      {{2024, 1, 2, 7, 30}, "2024年1月2日7时30分"},
      {{2024, 1, 2, 0, 0, 9}, "2024年1月2日0时0分9秒"},
      {{100, 1, 1}, "100年1月1日"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.date), c.text);
    EXPECT_EQ(DecodeDate(c.text), c.date) << c.text;
  }
  for (const char* bad : {"", "2024-03-05", "2024年2月30日", "2024年13月1日", "2024年1月1日25时", "2024年1月1日x",
                          "年月日", "2024年1月1日7时30"})
    EXPECT_FALSE(DecodeDate(bad).has_value()) << bad;
}

class WindowSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_winset_" + std::to_string(std::random_device{}()));
    file_ = WindowSettingsPath(dir_ / "配置文件");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path file_;
};

TEST_F(WindowSettingsFile, OneGbkOwnerOnlyFileInSectionsOfItsKinds) {
  const std::vector<ControlSetting> values = {
      {ControlKind::Combo, "组合框_大象商品上传位置", "出售中<|>0<||>仓库中<|>0<||>1<|>仓库中"},
      {ControlKind::Check, "选择框大象价格处理", "真"},
      {ControlKind::Edit, "编辑框_待上传列表", std::string(12000, 'p')},
  };
  ASSERT_TRUE(WriteWindowSettings(file_, values));
  EXPECT_EQ(file_.filename().string(), "拼多多采集.ini");
  const std::string raw = platform::ReadWholeFile(file_).value_or("");
  EXPECT_EQ(raw.find(platform::Utf8ToGbk("[选择框]")), 0u);  // kinds in their order, check boxes before combos
  EXPECT_LT(raw.find(platform::Utf8ToGbk("[编辑框]")), raw.find(platform::Utf8ToGbk("[组合框]")));
  EXPECT_EQ(fs::status(file_).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  // Read back in the order of the kinds, whatever controls a window has now.
  const std::vector<ControlSetting> read = ReadAllWindowSettings(file_);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].kind, ControlKind::Check);
  EXPECT_EQ(read[0].name, "选择框大象价格处理");
  EXPECT_EQ(read[0].value, "真");
  EXPECT_EQ(read[1].name, "编辑框_待上传列表");
  EXPECT_EQ(read[1].value, std::string(kSettingsValueLimit, 'p'));  // a long value comes back cut
  EXPECT_EQ(read[2].kind, ControlKind::Combo);
  EXPECT_EQ(read[2].value, values[0].value);
  EXPECT_TRUE(ReadAllWindowSettings(dir_ / "absent.ini").empty());
}

TEST_F(WindowSettingsFile, AListOverTheLimitComesBackInWholeLines) {
  // A line of `bytes` GBK bytes: "/采集/<i>/" (采集 is 4 bytes), filler, ".json".
  auto path = [](std::size_t i, std::size_t bytes, const std::string& filler) {
    std::string line = "/采集/" + std::to_string(i) + "/";
    while (platform::GbkLength(line) + platform::GbkLength(filler) + 5 <= bytes) line += filler;
    return line + ".json";
  };
  // The limit (odd) falls inside a path, inside a Chinese character (every
  // boundary of these lines is even), inside the line break itself, and
  // exactly at a line's end.
  struct Case {
    const char* name;
    std::function<std::string(std::size_t)> line;
  };
  const Case cases[] = {
      {"inside a path", [&](std::size_t i) { return path(i, 61, "a"); }},
      {"inside a character", [&](std::size_t i) { return path(i, 80 + 2 * (i % 5), "数"); }},
      {"inside the line break", [&](std::size_t i) { return path(i, i == 0 ? kSettingsValueLimit - 3 : 30, "a"); }},
      {"at a line's end", [&](std::size_t i) { return path(i, i == 0 ? kSettingsValueLimit : 30, "a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    std::string list;
    for (std::size_t i = 0; platform::GbkLength(EncodeEditText(list)) <= kSettingsValueLimit + 200; ++i) {
      lines.push_back(c.line(i));
      list += (list.empty() ? "" : "\r\n") + lines.back();
    }
    ASSERT_TRUE(WriteWindowSettings(file_, {{ControlKind::Edit, "编辑框_待上传列表", EncodeEditText(list)}}));
    const std::vector<ControlSetting> read = ReadAllWindowSettings(file_);
    ASSERT_EQ(read.size(), 1u);
    const std::vector<std::string> kept = platform::SplitLines(DecodeEditText(read[0].value).value_or(""));
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), lines.size());
    // The first lines, each whole, as many as the limit holds.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), lines.begin()));
    EXPECT_LE(platform::GbkLength(read[0].value), kSettingsValueLimit);
    EXPECT_GT(platform::GbkLength(read[0].value) + 6 + platform::GbkLength(lines[kept.size()]), kSettingsValueLimit);
  }
  // Other kinds are cut between characters, as before.
  fs::remove(file_);
  ASSERT_TRUE(WriteWindowSettings(file_, {{ControlKind::Combo, "组合框_x", std::string(11000, 'c')}}));
  EXPECT_EQ(ReadAllWindowSettings(file_)[0].value, std::string(kSettingsValueLimit, 'c'));
}

}  // namespace
}  // namespace qorvalin::pinduoduo
