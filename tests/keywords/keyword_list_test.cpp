/*
 * Tests the keyword list files and the helpers used while editing them. ReadKeywordList reports
 * whether the file exists and whether its bytes convert without loss (round_trips), and gives the
 * text with every line end turned into "\n". WriteKeywordList turns that text back into GBK bytes
 * with CR LF line ends, and reports a failed write. EditLineCount and FindAllOccurrences work on
 * QString text and count in UTF-16 units.
 */
#include "keywords/keyword_list.h"


#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/file_io.h"
#include "platform/text_helpers.h"

namespace qorvalin::keywords {
namespace {

// Each test gets its own temporary directory, which QTemporaryDir removes when the fixture is
// destroyed; Path places a named list inside it through KeywordListPath.
class KeywordListFile : public ::testing::Test {
 protected:
  std::filesystem::path Path(std::string_view name) { return KeywordListPath(dir_.path().toStdString(), name); }
  QTemporaryDir dir_;
};

TEST_F(KeywordListFile, PathIsListNamePlusTxtInConfigRoot) {
  EXPECT_EQ(Path(kBrandFilterList).filename().string(), "拼多多上传过滤品牌词.txt");
}

TEST_F(KeywordListFile, MissingFileReadsAsEmptyList) {
  auto list = ReadKeywordList(Path("absent"));
  EXPECT_FALSE(list.exists);
  EXPECT_EQ(list.text, "");
}

// CR LF, lone LF and lone CR all read as "\n". Writing the text with one "\n" appended gives CR LF
// after every line, the last one included.
TEST_F(KeywordListFile, MixedLineEndsReadAsLinesAndSaveAsCrLfGbk) {
  auto path = Path(kTitleClearList);
  // CR LF, lone LF and lone CR, with GBK words.
  ASSERT_TRUE(platform::WriteWholeFile(path, "\xD6\xD0\xCE\xC4\r\nabc\ndef\rxyz"));
  auto list = ReadKeywordList(path);
  ASSERT_TRUE(list.exists);
  EXPECT_TRUE(list.round_trips);
  EXPECT_EQ(list.text, "中文\nabc\ndef\nxyz");
  EXPECT_EQ(platform::SplitLines(list.text), (std::vector<std::string>{"中文", "abc", "def", "xyz"}));

  ASSERT_TRUE(WriteKeywordList(path, list.text + "\n"));
  EXPECT_EQ(platform::ReadWholeFile(path).value(), "\xD6\xD0\xCE\xC4\r\nabc\r\ndef\r\nxyz\r\n");
}

// Bytes that are not valid GBK set round_trips to false, yet the text still splits into its two
// lines, and reading leaves the file's bytes as they were.
TEST_F(KeywordListFile, InvalidGbkIsFlaggedAndNotRewrittenByReading) {
  auto path = Path("bad");
  const std::string bytes = "ok\r\n\xFF\xFF\x81\r\n";
  ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
  auto list = ReadKeywordList(path);
  EXPECT_FALSE(list.round_trips);
  EXPECT_EQ(platform::SplitLines(list.text).size(), 2u);
  EXPECT_EQ(platform::ReadWholeFile(path).value(), bytes);
}

// Writing into a folder that does not exist fails and creates nothing at that path.
TEST_F(KeywordListFile, FailedWriteLeavesNoFile) {
  auto path = std::filesystem::path(dir_.path().toStdString()) / "no-such-folder" / "x.txt";
  EXPECT_FALSE(WriteKeywordList(path, "a"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(KeywordListFile, FiveMegabyteListRoundTrips) {
  std::string text;
  while (text.size() < 5 * 1024 * 1024) text += "关键词" + std::to_string(text.size()) + "\n";
  auto path = Path("big");
  ASSERT_TRUE(WriteKeywordList(path, text));
  auto list = ReadKeywordList(path);
  EXPECT_TRUE(list.round_trips);
  // With EXPECT_TRUE, a failure reports only the comparison and does not print both texts.
  EXPECT_TRUE(list.text == text);
}

// An empty text counts as one line, and a trailing "\n" adds an empty line. "\r\n" counts as a
// single break, and U+2029 also counts as a break.
TEST(KeywordEditLines, CountsLinesAsTheEditDoes) {
  struct Case { const char16_t* text; int lines; };
  const Case cases[] = {
      {u"", 1}, {u"a", 1}, {u"a\n", 2}, {u"a\nb", 2}, {u"a\r\nb\r\n", 3}, {u"\n\n", 3}, {u"a\u2029b", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(EditLineCount(QString::fromUtf16(c.text)), c.lines) << c.lines;
}

// Matches may overlap, so "aaa" searched for "aa" gives starts 0 and 1. Starts are UTF-16
// positions: each emoji takes two units, so the second one in the last case starts at 3.
TEST(KeywordSearch, FindsEveryOccurrenceOverlappingIncluded) {
  struct Case { QString text, needle; std::vector<int> starts; };
  const Case cases[] = {
      {"aaa", "aa", {0, 1}},
      {"abcabc", "bc", {1, 4}},
      {"Abc abc", "abc", {4}},                                 // case-sensitive
      {QString::fromUtf8("中文\n中文中"), QString::fromUtf8("中"), {0, 3, 5}},  // a line break is one character
      {"abc", "", {}},                                         // empty search marks nothing
      {"", "a", {}},
      {QString::fromUtf16(u"\U0001F600x\U0001F600"), QString::fromUtf16(u"\U0001F600"), {0, 3}},
  };
  for (const auto& c : cases) {
    std::vector<int> starts;
    for (const auto& span : FindAllOccurrences(c.text, c.needle)) {
      starts.push_back(span.start);
      // Each span's length is the needle's length in UTF-16 units.
      EXPECT_EQ(span.length, c.needle.size());
    }
    EXPECT_EQ(starts, c.starts) << c.text.toStdString() << " / " << c.needle.toStdString();
  }
}

}  // namespace
}  // namespace qorvalin::keywords
