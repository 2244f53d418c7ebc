#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The working folders and the start-up steps that only touch files. Which
// folder they are below (the program's own, or the user's data folder) is
// decided in program_folders.h. Every step here fails quietly: later steps see a failure as
// a missing file or an empty result.
namespace qorvalin::appfiles {

// The build the update check compares the published version with.
inline constexpr std::string_view BuildVersion = "1.0.3.4";

// Shown (OK only) when the program runs from inside a temporary folder.
inline constexpr std::string_view kTemporaryFolderWarning = "请解压后再使用软件,否则部分功能无法正常使用";

struct Folders {
  std::filesystem::path run_dir;               // the folder ConfigRoot is in
  std::filesystem::path config_root;           // ConfigRoot: run_dir/软件配置
  std::filesystem::path data_folder;           // DataFolder: ConfigRoot/数据存放
  std::filesystem::path browser_cache_folder;  // BrowserCacheFolder: ConfigRoot/浏览器缓存
  std::filesystem::path settings_folder;       // SettingsFolder: ConfigRoot/配置文件
};

// The working folders below run_dir.
Folders FoldersFor(const std::filesystem::path& run_dir);

// True when the lower-cased run folder contains "/temp/" or "/tmp/" (the
// program was started from inside an unpacked archive or a temporary folder).
bool IsTemporaryFolder(std::string_view run_dir_utf8);

// -1 when the file does not exist, else its size in KiB rounded up (0 B -> 0).
long long FileSizeKb(const std::filesystem::path& path);

// Creates ConfigRoot and DataFolder when missing (one level each).
void CreateWorkingFolders(const Folders& folders);

// Removes what writes killed between create and rename left behind (their
// temporary files, once older than a day) in the folders the program writes:
// ConfigRoot, DataFolder, SettingsFolder and `more` (the desktop folder).
void RemoveStaleWrites(const Folders& folders, const std::vector<std::filesystem::path>& more = {});

// Copies ConfigRoot/node.dll to DataFolder when the copy is missing or its size
// in whole KiB differs. True when a copy was made.
bool CopyEngine(const Folders& folders);

}  // namespace qorvalin::appfiles
