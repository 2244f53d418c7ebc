#include "platform/compositing.h"

#include <cstdlib>
#include <memory>
#include <string>

#ifdef QV_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifdef QV_HAVE_XCB_SHAPE
#include <xcb/shape.h>
#endif

namespace qorvalin::platform {

#ifdef QV_HAVE_XCB
namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A connection of our own: the answer must not depend on which toolkit (if
// any) holds the display, and a query must be possible off the window thread.
Connection Connect(std::string_view display_name, int* screen) {
  std::string display(display_name);
  if (display.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') return Connection(nullptr, &xcb_disconnect);
    display = env;
  }
  Connection c(xcb_connect(display.c_str(), screen), &xcb_disconnect);
  if (c && xcb_connection_has_error(c.get()) != 0) c.reset();
  return c;
}

}  // namespace
#endif

std::optional<bool> X11CompositingManagerRunning(std::string_view display_name) {
#ifdef QV_HAVE_XCB
  int screen = 0;
  Connection c = Connect(display_name, &screen);
  if (!c) return std::nullopt;
  // The manager of screen n owns the selection _NET_WM_CM_Sn for as long as it runs.
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, static_cast<uint16_t>(name.size()), name.c_str()),
                            nullptr),
      &std::free);
  if (!atom) return std::nullopt;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), atom->atom), nullptr), &std::free);
  if (!owner) return std::nullopt;
  return owner->owner != XCB_NONE;
#else
  (void)display_name;
  return std::nullopt;
#endif
}

bool SetX11InputRegion(std::uint32_t window, const std::vector<InputRect>& region, std::string_view display_name) {
#if defined(QV_HAVE_XCB) && defined(QV_HAVE_XCB_SHAPE)
  if (window == 0) return false;
  Connection c = Connect(display_name, nullptr);
  if (!c) return false;
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c.get(), &xcb_shape_id);
  if (shape == nullptr || !shape->present) return false;
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(region.size());
  for (const InputRect& r : region) {
    if (r.width <= 0 || r.height <= 0) continue;
    rects.push_back({static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), static_cast<uint16_t>(r.width),
                     static_cast<uint16_t>(r.height)});
  }
  // The input shape alone: the bounding shape would also cut what is drawn.
  xcb_void_cookie_t done = xcb_shape_rectangles_checked(c.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                        XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                                                        static_cast<uint32_t>(rects.size()), rects.data());
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c.get(), done), &std::free);
  return error == nullptr;
#else
  (void)window;
  (void)region;
  (void)display_name;
  return false;
#endif
}

}  // namespace qorvalin::platform
