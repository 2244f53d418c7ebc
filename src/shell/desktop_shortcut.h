#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The desktop's launcher entry for the program: <desktop>/<ProductName>.desktop.
namespace qorvalin::shell {

// The current user's desktop folder.
std::filesystem::path DesktopFolder();

// The launcher entry text that starts `program` (no arguments).
std::string LauncherEntryText(std::string_view product_name, const std::filesystem::path& program);

// Creates <desktop_folder>/<product_name>.desktop starting `program`, unless an
// entry of that name exists (never replaced) or the folder is missing. True
// when it was created.
bool CreateDesktopShortcut(const std::filesystem::path& desktop_folder, std::string_view product_name,
                           const std::filesystem::path& program);

}  // namespace qorvalin::shell
