/*
 * Moves list files between disk and the editor: reading decodes GBK to UTF-8 and turns every line
 * break into "\n", writing turns each break back into CR LF and encodes GBK. Line counting and
 * occurrence search work on the editor's UTF-16 text, and CurrentListName holds the one shared
 * name of the list being edited.
 */
#include "keywords/keyword_list.h"

#include "platform/file_io.h"
#include "platform/text_codec.h"

namespace qorvalin::keywords {

std::string& CurrentListName() {
  // A function-local static: every caller gets the same string, empty until first set.
  static std::string name;
  return name;
}

std::filesystem::path KeywordListPath(const std::filesystem::path& config_root, std::string_view list_name) {
  return config_root / platform::ToPath(std::string(list_name) + ".txt");
}

KeywordListText ReadKeywordList(const std::filesystem::path& path) {
  KeywordListText list;
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return list;
  list.exists = true;
  std::string utf8 = platform::GbkToUtf8(*bytes);
  // Encoding the decoded text again and comparing with the file shows whether any byte was lost in
  // decoding.
  list.round_trips = platform::Utf8ToGbk(utf8) == *bytes;
  list.text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == '\r') {
      // "a\r\nb" and "a\rb" both become "a\nb".
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      list.text.push_back('\n');
    } else {
      list.text.push_back(c);
    }
  }
  return list;
}

bool WriteKeywordList(const std::filesystem::path& path, std::string_view text) {
  std::string crlf;
  // One eighth extra for the added CRs: 80 bytes reserve 90.
  crlf.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // An existing CR LF stays one pair, never "\r\r\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      crlf.append("\r\n");
    } else if (c == '\n') {
      crlf.append("\r\n");
    } else {
      crlf.push_back(c);
    }
  }
  return platform::WriteGbkTextFile(path, crlf);
}

int EditLineCount(const QString& text) {
  // Starts at one, so "" counts 1 and "a\n" counts 2.
  int count = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text.at(i);
    if (c == u'\r') {
      if (i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
      ++count;
    } else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
      ++count;
    }
  }
  return count;
}

std::vector<TextSpan> FindAllOccurrences(const QString& text, const QString& needle) {
  std::vector<TextSpan> spans;
  if (needle.isEmpty()) return spans;
  qsizetype from = 0;
  while (from <= text.size()) {
    qsizetype at = text.indexOf(needle, from, Qt::CaseSensitive);
    if (at < 0) break;
    spans.push_back({static_cast<int>(at), static_cast<int>(needle.size())});
    // Advancing by one keeps overlaps: "aa" in "aaa" gives starts 0 and 1.
    from = at + 1;
    // A hit never starts inside a surrogate pair: step over its second half.
    if (from < text.size() && text.at(from).isLowSurrogate()) ++from;
  }
  return spans;
}

}  // namespace qorvalin::keywords
