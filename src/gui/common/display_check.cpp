#include "gui/common/display_check.h"

#include <cstdlib>
#include <string_view>

namespace qorvalin::gui {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The platform the arguments or the environment choose ("" for Qt's default).
std::string ChosenPlatform(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string_view a = arguments[i];
    if (a.starts_with("--")) a.remove_prefix(1);
    if (a == "-platform" && i + 1 < arguments.size()) return arguments[i + 1];
    if (a.starts_with("-platform=")) return std::string(a.substr(10));
  }
  const char* env = std::getenv("QT_QPA_PLATFORM");
  return env != nullptr ? env : "";
}

// xcb and wayland (with their variants and options) draw through a display
// server; a list ("wayland;xcb") is tried in order, so it needs one as well
// unless one of its entries needs none.
bool NeedsDisplayServer(std::string_view platforms) {
  if (platforms.empty()) return true;
  while (!platforms.empty()) {
    const std::size_t end = platforms.find(';');
    const std::string_view entry = platforms.substr(0, end);
    if (!entry.empty() && !entry.starts_with("xcb") && !entry.starts_with("wayland")) return false;
    if (end == std::string_view::npos) break;
    platforms.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

std::string NoDisplayProblem(const std::vector<std::string>& arguments) {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || !NeedsDisplayServer(ChosenPlatform(arguments))) return {};
  const std::string program = arguments.empty() ? "qorvalin" : arguments[0];
  const std::size_t slash = program.find_last_of('/');
  return (slash == std::string::npos ? program : program.substr(slash + 1)) +
         ": 需要图形界面(没有 DISPLAY 或 WAYLAND_DISPLAY),窗口无法打开;没有图形界面时可用 qorvalin upload、goods、status(见 qorvalin --help)";
}

}  // namespace qorvalin::gui
