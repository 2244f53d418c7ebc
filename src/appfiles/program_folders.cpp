/*
 * Decides where the program keeps its files and makes those folders. ProgramFilesFor only reads
 * the disk: it chooses portable or installed folders, or records a problem when no absolute data
 * home exists. MakeProgramFiles then creates the folders, or returns that problem, or a sentence
 * that Problem builds from the first failing errno. DescribeProgramFiles turns the same result
 * into one line.
 */
#include "appfiles/program_folders.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace qorvalin::appfiles {
namespace {

namespace fs = std::filesystem;

// Writable by this process as it runs (effective ids; a read-only disk counts).
bool Writable(const fs::path& folder) { return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0; }

std::string HomeOfThisUser() {
  // An empty HOME counts as unset, so the password database is asked instead.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup or a missing entry gives an empty result, which ProgramFilesFor reports as no
  // home folder.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::string Reason(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "所在的磁盘是只读的";
    case ENOSPC:
    case EDQUOT: return "磁盘空间已满";
    case ENOTDIR:
    case EEXIST: return "路径中有一项不是文件夹";
    case ENOENT: return "上一级文件夹不存在";
    default: return std::generic_category().message(error);
  }
}

std::string Problem(const ProgramFiles& files, const fs::path& folder, int error) {
  std::string text = "无法建立数据文件夹 " + folder.string() + "(" + Reason(error) +
                     "),程序的设置、店铺登录和上传记录都无法保存。请检查磁盘空间和文件夹的权限";
  // Only an installed folder can be moved by XDG_DATA_HOME, so portable mode gets no hint.
  if (files.mode == FilesMode::Installed) text += ",或用环境变量 XDG_DATA_HOME 指定一个可写的文件夹";
  return text + "。";
}

// Makes `folder` when missing; 0 when it is a folder this process may write
// into, else the error that says why not.
int MakeFolder(const fs::path& folder, mode_t mode) {
  // An existing entry is checked like a new one: a file in the way gives ENOTDIR, and an
  // unwritable folder gives the errno left by faccessat.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errno;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return Writable(folder) ? 0 : errno;
}

}  // namespace

UserPlaces UserPlacesOfThisProcess() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  return {.data_home = data_home != nullptr ? data_home : "", .home = HomeOfThisUser()};
}

ProgramFiles ProgramFilesFor(const fs::path& program_dir, const UserPlaces& places) {
  ProgramFiles files;
  const Folders beside = FoldersFor(program_dir);
  std::error_code ec;
  // Both checks share one error_code and read any error as false, which leads to installed mode.
  if (fs::is_regular_file(program_dir / kPortableMarker, ec) ||
      (fs::is_directory(beside.config_root, ec) && Writable(program_dir))) {
    files.mode = FilesMode::Portable;
    files.folders = beside;
    return files;
  }
  files.mode = FilesMode::Installed;
  // Relative values are to be ignored, as the base directory rules ask.
  fs::path data_home;
  // Example: data_home "data" and home "/home/u" give /home/u/.local/share, so the folder becomes
  // /home/u/.local/share/qorvalin.
  if (places.data_home.starts_with('/')) data_home = platform::ToPath(places.data_home);
  else if (places.home.starts_with('/')) data_home = platform::ToPath(places.home) / ".local" / "share";
  if (data_home.empty()) {
    files.problem = "找不到本用户的主文件夹(没有设置 HOME),无法确定数据文件夹。请设置 HOME 或 XDG_DATA_HOME。";
    return files;
  }
  files.folders = FoldersFor(data_home / platform::ToPath(kInstalledFolderName));
  return files;
}

std::string MakeProgramFiles(const ProgramFiles& files) {
  if (!files.problem.empty()) return files.problem;
  const Folders& f = files.folders;
  if (files.mode == FilesMode::Installed) {
    // The data home and its parents as the base directory rules make them,
    // owner-only; the folder itself too, since it holds the stores' sessions.
    fs::path made;
    for (const fs::path& part : f.run_dir) {
      made /= part;
      if (made == made.root_path()) continue;
      struct stat info {};
      // Existing parents keep their own modes. run_dir always reaches MakeFolder, so it is checked
      // for writing even when it is present. Example: for /home/u/.local/share/qorvalin with
      // /home/u/.local present, share and qorvalin are made 0700.
      if (::stat(made.c_str(), &info) == 0 && made != f.run_dir) continue;
      if (const int error = MakeFolder(made, 0700); error != 0) return Problem(files, made, error);
    }
  }
  // ConfigRoot comes first, since DataFolder is inside it. Mode 0777 is narrowed by the umask, and
  // the first failure names its folder.
  for (const fs::path& folder : {f.config_root, f.data_folder})
    if (const int error = MakeFolder(folder, 0777); error != 0) return Problem(files, folder, error);
  return {};
}

std::string DescribeProgramFiles(const ProgramFiles& files) {
  if (!files.problem.empty()) return "文件位置(无法确定): " + files.problem;
  if (files.mode == FilesMode::Portable) return "文件位置(便携版,程序所在的文件夹): " + files.folders.run_dir.string();
  return "文件位置(安装版,本用户的数据文件夹): " + files.folders.run_dir.string();
}

}  // namespace qorvalin::appfiles
