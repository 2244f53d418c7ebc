#include "platform/profile_file.h"

#include "platform/file_io.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

namespace qorvalin::platform {
namespace {

namespace fs = std::filesystem;

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_profile_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    path_ = dir_ / "拼多多采集.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteRaw(std::string_view bytes) { ASSERT_TRUE(WriteWholeFile(path_, bytes)); }
  std::string Raw() const { return ReadWholeFile(path_).value_or("<missing>"); }

  fs::path dir_;
  fs::path path_;
};

TEST_F(ProfileFile, ReadsGbkValuesIgnoringCaseAndSurroundingBlanks) {
  WriteRaw(Utf8ToGbk("[Edit]\r\n  Key One = \t 值 two  \r\nempty=\r\n[编辑框]\r\n编辑框_待上传列表=a><br><b\r\n"
                     "[edit]\r\nkey one=second section ignored\r\n"));
  struct Case { const char* section; const char* key; const char* expected; };
  const Case cases[] = {
      {"edit", "KEY ONE", "值 two"},
      {"EDIT", "empty", ""},                     // present but empty: not the default
      {"edit", "missing", "dflt"},
      {"nosuch", "key one", "dflt"},
      {"编辑框", "编辑框_待上传列表", "a><br><b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadProfileString(path_, c.section, c.key, "dflt"), c.expected) << c.key;
  EXPECT_EQ(ReadProfileString(dir_ / "absent.ini", "a", "b", "dflt"), "dflt");
}

TEST_F(ProfileFile, ReadLimitCountsGbkBytesAndNeverSplitsACharacter) {
  std::string long_value(10300, 'x');
  ASSERT_TRUE(WriteProfileString(path_, "编辑框", "list", long_value));
  EXPECT_EQ(ReadProfileString(path_, "编辑框", "list", "", 10239).size(), 10239u);
  ASSERT_TRUE(WriteProfileString(path_, "编辑框", "cn", "中文标题"));
  EXPECT_EQ(ReadProfileString(path_, "编辑框", "cn", "", 5), "中文");  // 5 bytes hold two characters
  EXPECT_EQ(ReadProfileString(path_, "编辑框", "none", "默认", 2), "默");
}

TEST_F(ProfileFile, WriteChangesOneValueAndKeepsEveryOtherByte) {
  // Comments, blank lines, odd spacing, LF-only endings and a GBK byte pair the
  // codec cannot map must all survive a write elsewhere in the file.
  const std::string box = Utf8ToGbk("[选择框]");
  WriteRaw("; sibling tool settings\n[A]\nx = 1\n\n" + box + "\nchk=\xD5\xE6\nodd=\x81\x7F\n\n[C]\ny=2");
  ASSERT_TRUE(WriteProfileString(path_, "a", "X", "9"));
  EXPECT_EQ(Raw(), "; sibling tool settings\n[A]\nX=9\n\n" + box + "\nchk=\xD5\xE6\nodd=\x81\x7F\n\n[C]\ny=2");

  ASSERT_TRUE(WriteProfileString(path_, "选择框", "new", "假"));  // new key: after the last line of its section
  EXPECT_EQ(Raw(), "; sibling tool settings\n[A]\nX=9\n\n" + box +
                       "\nchk=\xD5\xE6\nodd=\x81\x7F\nnew=\xBC\xD9\n\n[C]\ny=2");

  ASSERT_TRUE(WriteProfileString(path_, "C", "z", "3"));  // last line had no line ending
  ASSERT_TRUE(WriteProfileString(path_, "D", "k", "v"));  // new section at the end
  EXPECT_EQ(Raw().substr(Raw().find("[C]")), "[C]\ny=2\nz=3\n[D]\nk=v\n");
  EXPECT_EQ(ReadProfileString(path_, "选择框", "new"), "假");
}

TEST_F(ProfileFile, WriteCreatesTheFileWithCrLfAndKeepsItOwnerOnly) {
  ASSERT_TRUE(WriteProfileString(path_, "文件版本", "版本号", "1.0.3", {.owner_only = true}));
  ASSERT_TRUE(WriteProfileString(path_, "文件版本", "图标", ""));  // a later write without the option
  EXPECT_EQ(Raw(), Utf8ToGbk("[文件版本]\r\n版本号=1.0.3\r\n图标=\r\n"));
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadProfileString(path_, "文件版本", "图标", "dflt"), "");
}

TEST_F(ProfileFile, RefusesWhatWouldCorruptTheFile) {
  WriteRaw("[s]\r\nk=1\r\n");
  EXPECT_FALSE(WriteProfileString(path_, "s", "k", "line1\r\nline2"));
  EXPECT_FALSE(WriteProfileString(path_, "s", "k", "a\nb"));
  EXPECT_FALSE(WriteProfileString(path_, "s", "a=b", "1"));
  EXPECT_FALSE(WriteProfileString(path_, "s", "", "1"));
  EXPECT_FALSE(WriteProfileString(path_, "s", "[t]", "1"));
  EXPECT_FALSE(WriteProfileString(path_, "s]x", "k", "1"));
  EXPECT_EQ(Raw(), "[s]\r\nk=1\r\n");
  // A folder in the way is no profile file: nothing is replaced or read.
  EXPECT_FALSE(WriteProfileString(dir_, "s", "k", "1"));
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_EQ(ReadProfileString(dir_, "s", "k", "dflt"), "dflt");
}

TEST_F(ProfileFile, QuotesAndBlanksAreTheOnlyThingsChangedOnTheWayThrough) {
  const std::pair<std::string, std::string> cases[] = {
      {"'quoted'", "'quoted'"},
      {"#引号a#引号", "#引号a#引号"},
      {"  padded  ", "padded"},
      {"a=b=c", "a=b=c"},
      {"\xF0\x9F\x98\x80x", "?x"},  // what GBK cannot hold
      {"", ""},
  };
  for (const auto& [value, back] : cases) {
    ASSERT_TRUE(WriteProfileString(path_, "编辑框", "v", value));
    EXPECT_EQ(ReadProfileString(path_, "编辑框", "v", "dflt"), back) << value;
  }
}

// Found by fuzzing: a name GBK cannot hold is stored as "?"; looking it up
// by the same name must find what was stored, not add a second copy.
TEST_F(ProfileFile, NamesGbkCannotHoldAreFoundAgain) {
  WriteRaw("kvalue\n\x7F" "brokennel i\n[unterm\x86");
  struct Case {
    std::string section, key;
  };
  const Case cases[] = {
      {"k", std::string("\xE5$\0", 3)},       // a cut UTF-8 sequence and a NUL
      {"\xF0\x9F\x98\x80组", "键\xF0\x9F\x98\x80"},  // an emoji in both names
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteProfileString(path_, c.section, c.key, "1"));
    ASSERT_TRUE(WriteProfileString(path_, c.section, c.key, "2"));
    EXPECT_EQ(ReadProfileString(path_, c.section, c.key, "<missing>"), "2");
  }
  const std::string raw = Raw();
  EXPECT_EQ(raw.find("=1"), std::string::npos);  // each key was written once and then changed
  EXPECT_TRUE(raw.starts_with("kvalue\n\x7F" "brokennel i\n[unterm\x86\n"));
}

TEST_F(ProfileFile, SurvivesBadFiles) {
  std::string junk(1 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : junk) c = static_cast<char>(rng());
  WriteRaw(junk);
  EXPECT_EQ(ReadProfileString(path_, "s", "k", "dflt"), "dflt");
  ASSERT_TRUE(WriteProfileString(path_, "s", "k", "v"));
  EXPECT_EQ(ReadProfileString(path_, "s", "k"), "v");
  EXPECT_EQ(Raw().substr(0, junk.size()), junk);  // the old bytes are all still there

  WriteRaw("[unterminated\r\nk=1\r\n\xFF\xFF=\x81");
  EXPECT_EQ(ReadProfileString(path_, "unterminated", "k"), "1");
  WriteRaw("");
  EXPECT_EQ(ReadProfileString(path_, "s", "k", "d"), "d");

  // A FIFO in the file's place is no file of values: read at once as missing.
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(ReadProfileString(path_, "s", "k", "d"), "d");
  EXPECT_TRUE(ReadProfileSection(path_, "s").empty());
  EXPECT_FALSE(WriteProfileString(path_, "s", "k", "v"));
}

TEST_F(ProfileFile, ManyKeysInOneWriteKeepTheRestOfTheFile) {
  WriteRaw(Utf8ToGbk("; kept comment\r\n[选择框]\r\n旧=真\r\n\r\n[other]\r\nx=1\r\n"));
  ASSERT_TRUE(WriteProfileStrings(path_, {{"选择框", "旧", "假"},
                                          {"选择框", "新", "真"},
                                          {"编辑框", "bad", "line\nbreak"},  // skipped, the rest is written
                                          {"编辑框", "k", "v"}}));
  EXPECT_EQ(GbkToUtf8(Raw()),
            "; kept comment\r\n[选择框]\r\n旧=假\r\n新=真\r\n\r\n[other]\r\nx=1\r\n[编辑框]\r\nk=v\r\n");
  EXPECT_FALSE(WriteProfileStrings(path_, {{"s", "", "v"}}));  // nothing storable: nothing written
  EXPECT_EQ(ReadProfileString(path_, "编辑框", "bad", "d"), "d");

  WriteRaw(Utf8ToGbk("[选择框]\r\n a = 1 \r\nnot a key\r\nB=\r\nA=second\r\n[x]\r\nc=3\r\n"));
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ReadProfileSection(path_, "选择框"), (Entries{{"a", "1"}, {"B", ""}}));  // the first "a" counts
  EXPECT_EQ(ReadProfileSection(path_, "X", 0), (Entries{{"c", ""}}));
  EXPECT_TRUE(ReadProfileSection(path_, "absent").empty());
}

}  // namespace
}  // namespace qorvalin::platform
