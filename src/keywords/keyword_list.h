#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Keyword list files: one word per line, GBK, CR LF between lines, read and
// written whole. The Pinduoduo upload filters read them; the keyword list
// editor shows and saves them.
namespace qorvalin::keywords {

// The four lists the upload filters read (list name = file name without ".txt").
inline constexpr std::string_view kSellerNameList = "拼多多上传过滤卖家名字";
inline constexpr std::string_view kTitleClearList = "拼多多上传标题清除词";
inline constexpr std::string_view kTitleFilterList = "拼多多上传过滤标题关键词";
inline constexpr std::string_view kBrandFilterList = "拼多多上传过滤品牌词";

// The process-wide name of the list being edited (set before the editor opens;
// window thread only).
std::string& CurrentListName();

// ConfigRoot/<list name>.txt
std::filesystem::path KeywordListPath(const std::filesystem::path& config_root, std::string_view list_name);

struct KeywordListText {
  std::string text;         // UTF-8, lines separated by "\n"; "" for a missing file
  bool exists = false;      // the file was there and could be read
  bool round_trips = true;  // every byte was a GBK character (none read as "?")
};

// Reads a list file. CR LF, lone LF and lone CR all end a line, so a file
// edited elsewhere shows its lines as they were meant.
KeywordListText ReadKeywordList(const std::filesystem::path& path);

// Writes the text whole (GBK, every line break as CR LF, no header). False when
// the write failed; the old file is then untouched.
bool WriteKeywordList(const std::filesystem::path& path, std::string_view text);

// Lines of the text as a multi-line edit counts them: "" is one line, and a
// text that ends with a line break counts the empty line after it.
int EditLineCount(const QString& text);

struct TextSpan {
  int start = 0;   // in characters of the edit (UTF-16 units, a line break is one)
  int length = 0;
};

// Every occurrence of the needle, case-sensitive, overlapping ones included:
// each search starts one character after the start of the previous hit. An
// empty needle finds nothing.
std::vector<TextSpan> FindAllOccurrences(const QString& text, const QString& needle);

}  // namespace qorvalin::keywords
