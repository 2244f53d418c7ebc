#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What the X11 window system can do for a translucent window: whether a
// compositing manager runs (without one, see-through pixels show black) and
// where a window takes pointer input.
namespace qorvalin::platform {

// True when a compositing manager runs on the display's default screen (the
// _NET_WM_CM_S<screen> selection has an owner), false when none does; nothing
// when no X11 display can be reached (or the build has no libxcb). An empty
// display name means $DISPLAY.
std::optional<bool> X11CompositingManagerRunning(std::string_view display_name = {});

struct InputRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Limits the pointer input of an X11 window to the rectangles (window
// coordinates): clicks elsewhere fall through to whatever lies below. The
// window keeps its full visible shape. False when it cannot be done (no
// display, no SHAPE extension, no such window).
bool SetX11InputRegion(std::uint32_t window, const std::vector<InputRect>& region, std::string_view display_name = {});

}  // namespace qorvalin::platform
