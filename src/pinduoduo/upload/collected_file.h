#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Collected product data files (written by the collector tool) and the pending list
// that names them, one path per line.
namespace qorvalin::pinduoduo {

// Real products are tens of kilobytes; anything this big is not a data file, and we
// refuse it before reading it, so a stray huge file cannot exhaust memory.
inline constexpr std::uintmax_t kMaxDataFileBytes = 32u << 20;

// The JSON text (UTF-8) of the data file a pending-list line names, or empty text when
// the line is no data-file path (it must contain ".json", letter case significant, and
// be an absolute path), the file cannot be read, is too big, fails the envelope checks
// or was written under another key.
std::string ReadCollectedFile(std::string_view line);

// The same with the reason when there is no text: "" when the file was read,
// otherwise a short sentence ("文件不存在", "不是普通文件", ...).
struct CollectedFileText {
  std::string json;
  std::string problem;
};
CollectedFileText ReadCollectedFileText(std::string_view line);

// Writes a data file the way the collector tool does: the UTF-8 JSON text as GBK
// inside the enciphered envelope, replaced atomically. False when it failed.
bool WriteCollectedFile(const std::filesystem::path& path, std::string_view json_utf8);

// A data file left out of the pending list, and why.
struct RefusedDataFile {
  std::string path;
  std::string reason;
  bool operator==(const RefusedDataFile&) const = default;
};

// Why a path cannot be one line of the pending list ("" when it can): a line
// break (CR or LF) in it would split it into lines that name no file, or name
// another one.
std::string PendingLineProblem(std::string_view path);

// "path: reason" on one line, the path's line breaks shown as "\n" and "\r".
std::string RefusalText(const RefusedDataFile& refused);

// The names of the "*.json" files directly in a folder, in natural name order
// ("商品2.json" before "商品10.json"); none for a missing folder. A file whose
// path cannot be a pending-list line (PendingLineProblem) or that is no
// regular file (a FIFO would never end its read) is left out and, when
// `refused` is given, named there with the reason.
std::vector<std::string> DataFileNames(const std::filesystem::path& folder,
                                       std::vector<RefusedDataFile>* refused = nullptr);

// The new pending-list text for a folder: its data files (DataFileNames), as folder
// + separator + name, each followed by CR LF. A missing folder, or one without such
// files, gives empty text; the files left out go to `refused` when given.
std::string ImportDataFolder(const std::filesystem::path& folder, std::vector<RefusedDataFile>* refused = nullptr);

// One pending-list line, "path" or "path$$custom title".
struct PendingLine {
  std::string path;
  std::string custom_title;  // empty when the line carries none
};

// Splits a line at its first "$$" when custom titles are on; otherwise the whole line
// is the path, as the collector's plain lists expect.
PendingLine SplitPendingLine(std::string_view line, bool custom_titles);

// The line that gives a data file a custom title, "path$$title"; the bare path
// for an empty title. Line breaks in the title become blanks (they would end
// the line).
std::string PendingLineWithTitle(std::string_view path, std::string_view title);

}  // namespace qorvalin::pinduoduo
