/*
 * Maps each marketplace to its cookie file name and reads and writes those files, turning GBK on
 * disk into UTF-8 in memory and back. Reading also checks whether re-encoding gives the same
 * bytes, and folds line breaks into the cookie separator.
 */
#include "sessions/cookie_files.h"

#include "platform/file_io.h"
#include "platform/text_codec.h"

namespace qorvalin::sessions {

std::string_view CookieFileName(Marketplace marketplace) {
  switch (marketplace) {
    case Marketplace::Taobao: return "tbcookie.ini";
    case Marketplace::Alibaba1688: return "alcookie.ini";
    case Marketplace::Pinduoduo: return "pddcookie.ini";
    case Marketplace::Weidian: return "wdcookie.ini";
  }
  // Reached only when the enum holds a value outside the four listed ones.
  return "";
}

CookieFile ReadCookieFile(const std::filesystem::path& path) {
  CookieFile file;
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return file;
  file.exists = true;
  std::string utf8 = platform::GbkToUtf8(*bytes);
  // Bytes that decoded to "?" encode differently, so this is false whenever a write-back would
  // change the file.
  file.round_trips = platform::Utf8ToGbk(utf8) == *bytes;
  // A sibling tool or an editor may leave a line end; one between items stands
  // for the item separator, so no two items run into one.
  std::size_t end = utf8.find_last_not_of("\r\n");
  // Trailing line ends are cut first so they never become a trailing separator; a file of nothing
  // but line ends gives empty text.
  utf8.resize(end == std::string::npos ? 0 : end + 1);
  file.text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '\r' && utf8[i] != '\n') {
      file.text.push_back(utf8[i]);
      continue;
    }
    while (i + 1 < utf8.size() && (utf8[i + 1] == '\r' || utf8[i + 1] == '\n')) ++i;
    file.text.append("; ");
  }
  return file;
}

std::string ReadCookieText(const std::filesystem::path& path) { return ReadCookieFile(path).text; }

bool WriteCookieFile(const std::filesystem::path& path, std::string_view text) {
  return platform::WriteGbkTextFile(path, text, {.owner_only = true});
}

std::filesystem::path CookieFilePath(const std::filesystem::path& folder, Marketplace marketplace) {
  return folder / platform::ToPath(CookieFileName(marketplace));
}

std::filesystem::path DataFile(const SessionFolders& folders, std::string_view name) {
  return folders.data_folder / platform::ToPath(name);
}

}  // namespace qorvalin::sessions
