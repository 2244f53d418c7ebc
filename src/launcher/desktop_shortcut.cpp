#include "launcher/desktop_shortcut.h"

#include <QStandardPaths>

#include <system_error>

#include "launcher/update_check.h"
#include "platform/file_io.h"

namespace qorvalin::launcher {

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

// A string value: backslashes are escapes there.
std::string StringValue(std::string_view text) {
  std::string out;
  for (char c : OneLine(text)) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Exec is escaped twice: once for the quoted argument, once more because the
// whole value is itself a string.
std::string ExecValue(const fs::path& program, std::string_view argument) {
  std::string value = StringValue(QuoteExecArgument(program.string()));
  if (!argument.empty()) value += " " + std::string(argument);
  return value;
}

// The entry; `more` are further lines of its main group.
std::string EntryText(std::string_view product_name, const fs::path& program, const fs::path& icon,
                      std::string_view more) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + OneLine(product_name) + "\n";
  text += more;
  text += "Exec=" + ExecValue(program, "") + "\n";
  if (!icon.empty()) text += "Icon=" + StringValue(icon.string()) + "\n";
  text += "Terminal=false\n";
  text += "StartupWMClass=" + std::string(kUpdateWindowClass) + "\n";
  text += "Actions=pinduoduo;weidian;\n";
  text += "\n[Desktop Action pinduoduo]\nName=拼多多店铺\nExec=" + ExecValue(program, "--pinduoduo") + "\n";
  text += "\n[Desktop Action weidian]\nName=微店店铺\nExec=" + ExecValue(program, "--weidian") + "\n";
  return text;
}

}  // namespace

std::string LauncherEntryText(std::string_view product_name, const fs::path& program, const fs::path& icon) {
  return EntryText(product_name, program, icon, "");
}

std::string MenuEntryText(std::string_view product_name, const fs::path& program, std::string_view icon_name) {
  return EntryText(product_name, program, platform::ToPath(icon_name),
                   "GenericName=卖家工具箱\n"
                   "Comment=拼多多批量上传、店铺商品管理和微店图片清理\n"
                   "Categories=Office;\n"
                   "Keywords=拼多多;微店;上传;店铺;商品;seller;upload;\n");
}

bool CreateDesktopShortcut(const fs::path& desktop_folder, std::string_view product_name, const fs::path& program,
                           const LauncherIcon& icon) {
  if (product_name.empty() || product_name.find('/') != std::string_view::npos) return false;
  std::error_code ec;
  if (!fs::is_directory(desktop_folder, ec)) return false;
  const fs::path entry = desktop_folder / (std::string(product_name) + ".desktop");
  if (fs::exists(fs::symlink_status(entry, ec))) return false;
  if (!icon.file.empty() && !icon.png.empty() && !fs::exists(icon.file, ec)) platform::WriteWholeFile(icon.file, icon.png);
  if (!platform::WriteWholeFile(entry, LauncherEntryText(product_name, program, icon.file))) return false;
  // Desktops only start entries that are marked executable.
  fs::permissions(entry, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  return true;
}

}  // namespace qorvalin::launcher
