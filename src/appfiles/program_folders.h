#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "appfiles/startup.h"

// Where the program keeps everything it writes. Two ways, one rule:
//
// - portable: the program's own folder, as an unpacked copy has always done
//   (ConfigRoot beside the program file, the sibling tools inside it). Chosen
//   when the folder holds the marker file portable.txt, or when it is
//   writable and already holds ConfigRoot.
// - installed: otherwise (a program under /usr, which nobody may write):
//   <data home>/qorvalin, with data home $XDG_DATA_HOME when it is an absolute
//   path, else ~/.local/share. Each user has a folder of their own there.
//
// Every folder of the launcher, the store windows' program and the commands
// comes from ProgramFilesFor.
namespace qorvalin::appfiles {

enum class FilesMode { Portable, Installed };

// Beside the program file, this keeps its files in its own folder.
inline constexpr std::string_view kPortableMarker = "portable.txt";

// The folder below the data home that an installed program keeps its files in.
inline constexpr std::string_view kInstalledFolderName = "qorvalin";

// What the installed folder is found from: the process environment, by default.
struct UserPlaces {
  std::string data_home;  // $XDG_DATA_HOME ("" when unset)
  std::string home;       // $HOME, else the user's home in the password database
};

UserPlaces UserPlacesOfThisProcess();

struct ProgramFiles {
  FilesMode mode = FilesMode::Portable;
  // The folders; run_dir is the folder ConfigRoot is in (the program's folder,
  // or <data home>/qorvalin).
  Folders folders;
  // Why no folder can be named (no home folder at all); "" when one is.
  std::string problem;
};

// The rule above for a program file in `program_dir`. Touches nothing.
ProgramFiles ProgramFilesFor(const std::filesystem::path& program_dir,
                             const UserPlaces& places = UserPlacesOfThisProcess());

// Makes the folder (an installed one with its parents, owner-only: it holds
// the stores' sessions), ConfigRoot and DataFolder, and checks that they take
// files. "" when they do, else one sentence for the seller saying which
// folder and why; nothing is written anywhere else then.
std::string MakeProgramFiles(const ProgramFiles& files);

// One line saying which way the files are kept and where, the folder last:
// "文件位置(安装版,本用户的数据文件夹): /home/u/.local/share/qorvalin".
std::string DescribeProgramFiles(const ProgramFiles& files);

}  // namespace qorvalin::appfiles
