#include "shell/desktop_shortcut.h"

#include <QStandardPaths>

#include <system_error>

#include "platform/file_io.h"

namespace qorvalin::shell {

namespace fs = std::filesystem;

fs::path DesktopFolder() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());
}

namespace {

// Exec= takes a quoted argument: inside quotes ", `, $ and \ are escaped with a
// backslash, and a literal % is doubled (field codes start with %).
std::string QuoteExecArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Values of string keys must not break the line structure.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return out;
}

}  // namespace

std::string LauncherEntryText(std::string_view product_name, const fs::path& program) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + OneLine(product_name) + "\n";
  // Exec is escaped twice: once for the quoted argument, once more because the
  // whole value is itself a string whose backslashes are escapes.
  std::string exec = QuoteExecArgument(program.string());
  std::string escaped;
  for (char c : exec) {
    if (c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  text += "Exec=" + OneLine(escaped) + "\n";
  text += "Terminal=false\n";
  return text;
}

bool CreateDesktopShortcut(const fs::path& desktop_folder, std::string_view product_name, const fs::path& program) {
  if (product_name.empty() || product_name.find('/') != std::string_view::npos) return false;
  std::error_code ec;
  if (!fs::is_directory(desktop_folder, ec)) return false;
  const fs::path entry = desktop_folder / (std::string(product_name) + ".desktop");
  if (fs::exists(fs::symlink_status(entry, ec))) return false;
  if (!platform::WriteWholeFile(entry, LauncherEntryText(product_name, program))) return false;
  // Desktops only start entries that are marked executable.
  fs::permissions(entry, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  return true;
}

}  // namespace qorvalin::shell
