#include "pinduoduo/upload/collected_file.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "pinduoduo/upload/data_file_cipher.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

// Reads at most `limit` bytes; nothing (and why) when the file is bigger,
// unreadable, absent or not a regular file (a FIFO would never end).
std::optional<std::string> ReadBoundedFile(const std::filesystem::path& path, std::uintmax_t limit,
                                           std::string& problem) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    problem = "文件不存在";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    problem = "不是普通文件";
    return std::nullopt;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > limit) {
    problem = ec ? "无法读取文件大小" : "文件超过 " + std::to_string(limit >> 20) + " MB";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "无法打开(没有读取权限?)";
    return std::nullopt;
  }
  // Read one byte past the size so a file that grew after the size check is refused
  // rather than cut.
  std::string data(static_cast<std::size_t>(size) + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  const auto got = static_cast<std::uintmax_t>(in.gcount());
  if (in.bad() || got > size) {
    problem = in.bad() ? "读取出错" : "文件在读取时变大了";
    return std::nullopt;
  }
  data.resize(static_cast<std::size_t>(got));
  return data;
}

}  // namespace

CollectedFileText ReadCollectedFileText(std::string_view line) {
  CollectedFileText read;
  if (line.find(".json") == std::string_view::npos) {
    read.problem = "不是数据文件(*.json)";
    return read;
  }
  // The collector's lists hold drive paths; the equivalent here is an absolute path,
  // so a relative line never resolves against whatever the working folder is.
  const std::filesystem::path path = platform::ToPath(line);
  if (!path.is_absolute()) {
    read.problem = "不是完整路径";
    return read;
  }
  auto bytes = ReadBoundedFile(path, kMaxDataFileBytes, read.problem);
  if (!bytes) return read;
  auto content = DataFileCipher().Decipher(*bytes);
  if (!content) {
    read.problem = "不是采集工具生成的数据文件";
    return read;
  }
  read.json = platform::GbkToUtf8(*content);
  return read;
}

std::string ReadCollectedFile(std::string_view line) { return ReadCollectedFileText(line).json; }

bool WriteCollectedFile(const std::filesystem::path& path, std::string_view json_utf8) {
  return platform::WriteWholeFile(path, DataFileCipher().Encipher(platform::Utf8ToGbk(json_utf8)));
}

std::vector<std::string> DataFileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    names.push_back(std::move(name));
  }
  // The file system lists in no useful order (demo-05, demo-02, demo-01, ...);
  // the seller numbered the files to be uploaded in their order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::NaturalLess(a, b);
  });
  return names;
}

std::string ImportDataFolder(const std::filesystem::path& folder) {
  std::string prefix = folder.string();
  if (prefix.empty()) return {};
  if (prefix.back() != std::filesystem::path::preferred_separator) prefix += std::filesystem::path::preferred_separator;
  std::string list;
  for (const std::string& name : DataFileNames(folder)) {
    list += prefix;
    list += name;
    list += "\r\n";
  }
  return list;
}

PendingLine SplitPendingLine(std::string_view line, bool custom_titles) {
  if (custom_titles) {
    std::size_t mark = line.find("$$");
    if (mark != std::string_view::npos)
      return {.path = std::string(line.substr(0, mark)), .custom_title = std::string(line.substr(mark + 2))};
  }
  return {.path = std::string(line), .custom_title = {}};
}

std::string PendingLineWithTitle(std::string_view path, std::string_view title) {
  std::string line(path);
  if (title.empty()) return line;
  line += "$$";
  for (char c : title) line += c == '\r' || c == '\n' ? ' ' : c;
  return line;
}

}  // namespace qorvalin::pinduoduo
