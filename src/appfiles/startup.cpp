/*
 * Derives the working folder paths from a run folder and holds the start-up steps that only touch
 * files: spotting a temporary run folder, sizing files in KiB, creating ConfigRoot and DataFolder,
 * clearing stale temporary files, and copying the engine file into DataFolder.
 */
#include "appfiles/startup.h"

#include "platform/ascii_text.h"
#include "platform/file_io.h"
#include <system_error>

namespace qorvalin::appfiles {

namespace fs = std::filesystem;

Folders FoldersFor(const fs::path& run_dir) {
  Folders f;
  f.run_dir = run_dir;
  f.config_root = run_dir / "软件配置";
  f.data_folder = f.config_root / "数据存放";
  f.browser_cache_folder = f.config_root / "浏览器缓存";
  f.settings_folder = f.config_root / "配置文件";
  return f;
}

bool IsTemporaryFolder(std::string_view run_dir_utf8) {
  const std::string lower = platform::LowerAscii(run_dir_utf8);
  // Both slashes must be present: "/tmp/x/app" matches, but a run folder ending in "/tmp" does
  // not.
  return lower.find("/temp/") != std::string::npos || lower.find("/tmp/") != std::string::npos;
}

long long FileSizeKb(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  if (ec) return -1;
  // Rounded up: 1 byte and 1024 bytes give 1, and 1025 bytes give 2.
  return static_cast<long long>((size + 1023) / 1024);
}

void CreateWorkingFolders(const Folders& folders) {
  std::error_code ec;
  fs::create_directory(folders.config_root, ec);
  // DataFolder is inside ConfigRoot, so it can only be made after it; errors stay in ec and are
  // ignored.
  fs::create_directory(folders.data_folder, ec);
}

void RemoveStaleWrites(const Folders& folders, const std::vector<std::filesystem::path>& more) {
  for (const fs::path& folder : {folders.config_root, folders.data_folder, folders.settings_folder})
    platform::RemoveStaleTemporaryFiles(folder);
  for (const fs::path& folder : more) platform::RemoveStaleTemporaryFiles(folder);
}

bool CopyEngine(const Folders& folders) {
  const fs::path source = folders.config_root / "node.dll";
  const fs::path copy = folders.data_folder / "node.dll";
  std::error_code ec;
  // Equal KiB counts skip the copy, so a 1500-byte copy stands for a 2000-byte source, since both
  // give 2.
  if (fs::exists(copy, ec) && FileSizeKb(source) == FileSizeKb(copy)) return false;
  if (!fs::is_regular_file(source, ec)) return false;
  // Through a temporary file and a rename, so a reader never sees half an engine.
  return platform::CopyWholeFile(source, copy);
}

}  // namespace qorvalin::appfiles
