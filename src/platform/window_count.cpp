/*
 * Counts top-level X11 windows whose WM_CLASS class part matches a text. When no X11 count can be
 * made, it counts the /proc entries whose exe link equals this program. CountWindowsByClass tries
 * X11 first and falls back only when it gets nothing. The X11 path connects to the given display
 * or DISPLAY and lists each screen root's children. For each child it looks for WM_CLASS on the
 * child and up to two levels below, then compares with WindowClassMatches. Without QV_HAVE_XCB the
 * X11 count always gives nothing.
 */
#include "platform/window_count.h"

#include "platform/ascii_text.h"
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef QV_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace qorvalin::platform {
namespace {

// The window system keeps class names in a 50-character buffer: 49 and the end mark.
constexpr std::size_t kClassCompareLength = 49;

// An empty text is blank. Tabs count here too, unlike in TrimBlanks.
bool IsBlankText(std::string_view text) {
  // ASCII blanks and the full-width space (U+3000) are blanks.
  while (!text.empty()) {
    if (text.front() == ' ' || text.front() == '\t') {
      text.remove_prefix(1);
    } else if (text.substr(0, 3) == "\xE3\x80\x80") {
      text.remove_prefix(3);
    } else {
      return false;
    }
  }
  return true;
}

#ifdef QV_HAVE_XCB

// Owns the connection and disconnects it on destruction. Copying is disabled so the connection
// cannot be disconnected twice. ok() also checks the connection's error state, not just the
// pointer.
struct XcbConnection {
  xcb_connection_t* connection = nullptr;
  explicit XcbConnection(const char* display) : connection(xcb_connect(display, nullptr)) {}
  ~XcbConnection() {
    if (connection) xcb_disconnect(connection);
  }
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;
  bool ok() const { return connection != nullptr && xcb_connection_has_error(connection) == 0; }
};

// Each xcb reply is a malloc'd block the caller must free, so it is held with std::free as the
// deleter.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The class part of the window's WM_CLASS; nothing when it has none.
std::optional<std::string> WindowClass(xcb_connection_t* c, xcb_window_t window) {
  // Offset 0 and length 256 are in 32-bit units, so up to 1024 bytes are asked for. A failed
  // request gives a null reply and so nothing.
  auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
  if (!reply || reply->format != 8 || reply->type != XCB_ATOM_STRING) return std::nullopt;
  const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  std::string_view value(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  // "instance\0class\0"
  std::size_t end_of_instance = value.find('\0');
  // A value without a NUL gives an empty class, not nothing. This stops the search in
  // TopLevelClass, and such a window then matches only a blank class text.
  if (end_of_instance == std::string_view::npos) return std::string();
  std::string_view class_part = value.substr(end_of_instance + 1);
  std::size_t end_of_class = class_part.find('\0');
  // When the class has no closing NUL, npos takes the rest of the value.
  return std::string(class_part.substr(0, end_of_class));
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
  // The child ids are copied into the vector before the reply is freed. A failed query gives no
  // children.
  ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
  if (!tree) return {};
  xcb_window_t* kids = xcb_query_tree_children(tree.get());
  return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
}

// A top-level window's class. Under a window manager the program's window
// sits inside a frame of the manager's, so the class is looked for on the
// frame first and then a few levels down.
std::optional<std::string> TopLevelClass(xcb_connection_t* c, xcb_window_t window, int depth) {
  // With depth 2 from the caller, this checks the window, its children and its grandchildren,
  // depth-first. The first class found wins, even an empty one.
  if (auto found = WindowClass(c, window)) return found;
  if (depth == 0) return std::nullopt;
  for (xcb_window_t child : Children(c, window)) {
    if (auto found = TopLevelClass(c, child, depth - 1)) return found;
  }
  return std::nullopt;
}

#endif

std::string ReadLink(const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  // Any error gives "", for example a link that is missing or another user's process that cannot
  // be read.
  return ec ? std::string() : target.string();
}

}  // namespace

bool WindowClassMatches(std::string_view class_name, std::string_view class_text) {
  // A blank class text matches any class.
  if (IsBlankText(class_text)) return true;
  // The cut is in bytes. After it the lengths must match exactly, so a class text longer than 49
  // bytes never matches. Example: "Editor" against "EDITOR" matches.
  class_name = class_name.substr(0, kClassCompareLength);
  if (class_name.size() != class_text.size()) return false;
  for (std::size_t i = 0; i < class_name.size(); ++i) {
    if (FoldAscii(class_name[i]) != FoldAscii(class_text[i])) return false;
  }
  return true;
}

std::optional<int> CountX11WindowsByClass(std::string_view class_text, std::string_view display_name) {
#ifdef QV_HAVE_XCB
  std::string display(display_name);
  // An empty display name falls back to DISPLAY. If DISPLAY is unset or empty, the result is
  // nothing, so the caller counts processes instead.
  if (display.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') return std::nullopt;
    display = env;
  }
  XcbConnection x(display.c_str());
  if (!x.ok()) return std::nullopt;
  int count = 0;
  // Every screen of the display is walked, and each root's direct children are the top-level
  // windows counted.
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection)); screens.rem > 0;
       xcb_screen_next(&screens)) {
    for (xcb_window_t window : Children(x.connection, screens.data->root)) {
      // With a blank class text, every child counts without asking for any property.
      if (IsBlankText(class_text)) {
        ++count;
        continue;
      }
      std::optional<std::string> cls = TopLevelClass(x.connection, window, 2);
      if (cls && WindowClassMatches(*cls, class_text)) ++count;
    }
  }
  // 0 is still a value, so CountWindowsByClass returns it and does not fall back.
  return count;
#else
  (void)class_text;
  (void)display_name;
  return std::nullopt;
#endif
}

int CountProgramInstances(const std::filesystem::path& program) {
  const std::string wanted = program.string();
  // An empty path gives 1 without reading /proc.
  if (wanted.empty()) return 1;
  int count = 0;
  std::error_code ec;
  // A /proc that cannot be opened leaves count at 0. An iteration error ends the loop and returns
  // what has been counted so far.
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names are process ids. Their exe link is compared as an exact string with the
    // wanted path.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes of other users cannot be read; they are not this user's program anyway.
    if (ReadLink(it->path() / "exe") == wanted) ++count;
  }
  return count;
}

int CountProgramInstances() {
  // If this process's own link cannot be read, the result is 1.
  const std::string self = ReadLink("/proc/self/exe");
  if (self.empty()) return 1;
  int count = CountProgramInstances(self);
  // The result is at least 1, since this process is itself running.
  return count < 1 ? 1 : count;
}

int CountWindowsByClass(std::string_view class_text) {
  if (std::optional<int> windows = CountX11WindowsByClass(class_text)) return *windows;
  return CountProgramInstances();
}

}  // namespace qorvalin::platform
