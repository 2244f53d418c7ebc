/*
 * Reads and writes the collector's data files and builds the pending upload list. To read a line,
 * it must contain ".json" and be an absolute path. The file is then read up to kMaxDataFileBytes,
 * deciphered, and converted from GBK to UTF-8; writing runs the same steps in reverse. Importing a
 * folder lists its "*.json" files in natural order, one per CR LF line, and refuses files whose
 * path holds a line break or that are not regular files. A pending line may carry a custom title
 * after "$$".
 */
#include "pinduoduo/upload/collected_file.h"

#include <algorithm>
#include <system_error>

#include "pinduoduo/upload/data_file_cipher.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

// The reason a data file could not be read, in the seller's words.
std::string FileProblem(const std::string& why) {
  if (why == "不存在") return "文件不存在";
  // kMaxDataFileBytes >> 20 is whole megabytes: 32u << 20 gives "文件超过 32 MB".
  if (why.rfind("超过", 0) == 0) return "文件超过 " + std::to_string(kMaxDataFileBytes >> 20) + " MB";
  // Any other reason passes through as it is; only an empty one becomes "无法读取".
  return why.empty() ? std::string("无法读取") : why;
}

}  // namespace

CollectedFileText ReadCollectedFileText(std::string_view line) {
  CollectedFileText read;
  // The match is case-sensitive and may be anywhere in the line, not only at its end.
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
  // A regular file within the limit only: a FIFO never ends, a huge file is no data file.
  std::string why;
  auto bytes = platform::ReadWholeFile(path, &why, kMaxDataFileBytes);
  if (!bytes) {
    read.problem = FileProblem(why);
    return read;
  }
  // No content means an envelope check failed or another key was used.
  auto content = DataFileCipher().Decipher(*bytes);
  if (!content) {
    read.problem = "不是采集工具生成的数据文件";
    return read;
  }
  read.json = platform::GbkToUtf8(*content);
  return read;
}

// Every problem gives empty text here, so callers needing the reason use ReadCollectedFileText.
std::string ReadCollectedFile(std::string_view line) { return ReadCollectedFileText(line).json; }

bool WriteCollectedFile(const std::filesystem::path& path, std::string_view json_utf8) {
  return platform::WriteWholeFile(path, DataFileCipher().Encipher(platform::Utf8ToGbk(json_utf8)));
}

std::string PendingLineProblem(std::string_view path) {
  if (path.find_first_of("\r\n") == std::string_view::npos) return {};
  return "文件名含有换行符,不能作为待上传列表的一行";
}

std::string RefusalText(const RefusedDataFile& refused) {
  // Escaping the breaks keeps each refusal on one line of a report.
  return platform::ReplaceAll(platform::ReplaceAll(refused.path, "\r", "\\r"), "\n", "\\n") + ": " + refused.reason;
}

std::vector<std::string> DataFileNames(const std::filesystem::path& folder, std::vector<RefusedDataFile>* refused) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be opened gives no names and leaves `refused` untouched.
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error while stepping ends the listing, keeping the names found so far.
    if (ec) break;
    std::string name = it->path().filename().string();
    // A name must be longer than ".json" itself; the suffix check is case-sensitive.
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    std::error_code type_ec;
    // Directories named "*.json" are skipped without being reported as refused.
    if (it->is_directory(type_ec)) continue;
    std::string problem = PendingLineProblem(it->path().string());
    // A line-break problem is reported in preference to "不是普通文件".
    if (problem.empty() && !it->is_regular_file(type_ec)) problem = "不是普通文件";
    if (!problem.empty()) {
      if (refused != nullptr) refused->push_back({it->path().string(), std::move(problem)});
      continue;
    }
    names.push_back(std::move(name));
  }
  // The file system lists in no useful order (demo-05, demo-02, demo-01, ...);
  // the seller numbered the files to be uploaded in their order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::NaturalLess(a, b);
  });
  if (refused != nullptr)
    std::sort(refused->begin(), refused->end(),
              [](const RefusedDataFile& a, const RefusedDataFile& b) { return platform::NaturalLess(a.path, b.path); });
  return names;
}

std::string ImportDataFolder(const std::filesystem::path& folder, std::vector<RefusedDataFile>* refused) {
  std::string prefix = folder.string();
  if (prefix.empty()) return {};
  // The separator is added only when missing, so "/data" and "/data/" both give "/data/a.json".
  if (prefix.back() != std::filesystem::path::preferred_separator) prefix += std::filesystem::path::preferred_separator;
  std::string list;
  for (const std::string& name : DataFileNames(folder, refused)) {
    list += prefix;
    list += name;
    list += "\r\n";
  }
  return list;
}

PendingLine SplitPendingLine(std::string_view line, bool custom_titles) {
  if (custom_titles) {
    std::size_t mark = line.find("$$");
    // Only the first "$$" splits: "a.json$$x$$y" has the title "x$$y".
    if (mark != std::string_view::npos)
      return {.path = std::string(line.substr(0, mark)), .custom_title = std::string(line.substr(mark + 2))};
  }
  return {.path = std::string(line), .custom_title = {}};
}

std::string PendingLineWithTitle(std::string_view path, std::string_view title) {
  std::string line(path);
  if (title.empty()) return line;
  line += "$$";
  // "A\nB" becomes "a.json$$A B", so the line stays one pending-list line.
  for (char c : title) line += c == '\r' || c == '\n' ? ' ' : c;
  return line;
}

}  // namespace qorvalin::pinduoduo
