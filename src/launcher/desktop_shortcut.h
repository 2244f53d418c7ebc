#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The desktop's launcher entry for the program: <desktop>/<ProductName>.desktop.
namespace qorvalin::launcher {

// The current user's desktop folder.
std::filesystem::path DesktopFolder();

// The launcher entry text that starts `program` (no arguments), with the
// program's icon (a picture file; none when empty), the program windows'
// class (so the desktop ties the windows to the entry) and two actions that
// open the store windows ("拼多多店铺" --pinduoduo, "微店店铺" --weidian).
std::string LauncherEntryText(std::string_view product_name, const std::filesystem::path& program,
                              const std::filesystem::path& icon = {});

// The same entry for the applications menu of an installed program: `program`
// as the menu starts it (a name on PATH), the icon by its name in the icon
// theme, and what a menu shows and searches beside the name.
std::string MenuEntryText(std::string_view product_name, const std::filesystem::path& program,
                          std::string_view icon_name);

// The file in ConfigRoot that holds the program's icon for the entry.
inline constexpr std::string_view kProgramIconFile = "qorvalin.png";

// The picture the entry shows and the file it is kept in.
struct LauncherIcon {
  std::filesystem::path file;  // named by the entry; written when missing
  std::string png;             // the picture's bytes
};

// Creates <desktop_folder>/<product_name>.desktop starting `program`, unless an
// entry of that name exists (never replaced) or the folder is missing. The
// icon's file is written first when it is missing. True when the entry was
// created.
bool CreateDesktopShortcut(const std::filesystem::path& desktop_folder, std::string_view product_name,
                           const std::filesystem::path& program, const LauncherIcon& icon = {});

}  // namespace qorvalin::launcher
