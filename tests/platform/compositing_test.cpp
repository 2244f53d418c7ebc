/*
 * Tests X11CompositingManagerRunning and SetX11InputRegion. One test uses a display where no
 * server answers. The others, built only with XCB shape headers, run against a private X server
 * set up by PrivateXServerTest.
 */
#include "platform/compositing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/private_x_server.h"

#if defined(QV_TEST_XCB) && __has_include(<xcb/shape.h>)
#include <xcb/shape.h>
#define QV_TEST_XCB_SHAPE 1
#endif

namespace qorvalin::platform {
namespace {

TEST(X11Compositing, NoDisplayNoAnswer) {
  EXPECT_EQ(X11CompositingManagerRunning(":4711"), std::nullopt);
  // With no server, both functions fail rather than answer.
  EXPECT_FALSE(SetX11InputRegion(1, {{0, 0, 10, 10}}, ":4711"));
}

#ifdef QV_TEST_XCB_SHAPE
// On a private X server no compositing manager runs until a client takes the
// manager's selection, as a compositor does when it starts.
class X11CompositingTest : public testing::PrivateXServerTest {
 protected:
  X11CompositingTest() : PrivateXServerTest(250) {}
  // A 100×80 window mapped on the root, used below as the expected bounding size.
  xcb_window_t Window() { return MappedWindow(screen_->root, 100, 80); }
};

TEST_F(X11CompositingTest, RunningWhileTheManagerSelectionHasAnOwner) {
  EXPECT_EQ(X11CompositingManagerRunning(display_), false);
  const xcb_window_t manager = Window();
  // sizeof(name) - 1 excludes the terminating NUL from the atom name's length.
  const char name[] = "_NET_WM_CM_S0";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr),
      &std::free);
  ASSERT_TRUE(atom);
  xcb_set_selection_owner(connection_, manager, atom->atom, XCB_CURRENT_TIME);
  // Makes sure the ownership change has reached the server before the check runs.
  Sync();
  EXPECT_EQ(X11CompositingManagerRunning(display_), true);
  // The manager goes away: so does its selection.
  xcb_destroy_window(connection_, manager);
  Sync();
  EXPECT_EQ(X11CompositingManagerRunning(display_), false);
}

TEST_F(X11CompositingTest, InputRegionLimitsInputButNotTheVisibleShape) {
  const xcb_window_t window = Window();
  ASSERT_TRUE(SetX11InputRegion(window, {{10, 10, 80, 60}}, display_));
  auto rectangles = [&](xcb_shape_kind_t kind) {
    std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(connection_, xcb_shape_get_rectangles(connection_, window, kind), nullptr),
        &std::free);
    std::vector<std::tuple<int, int, int, int>> out;
    // With no reply the list stays empty, so the comparison fails instead of reading through a
    // null pointer.
    if (!reply) return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i) {
      out.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    }
    return out;
  };
  EXPECT_EQ(rectangles(XCB_SHAPE_SK_INPUT), (std::vector<std::tuple<int, int, int, int>>{{10, 10, 80, 60}}));
  // The bounding shape is still the whole 100×80 window, so only input was narrowed.
  EXPECT_EQ(rectangles(XCB_SHAPE_SK_BOUNDING), (std::vector<std::tuple<int, int, int, int>>{{0, 0, 100, 80}}));
  // An id that is not a window makes the call report failure.
  EXPECT_FALSE(SetX11InputRegion(0x7ffffff, {{0, 0, 5, 5}}, display_));  // no such window
}
#endif

}  // namespace
}  // namespace qorvalin::platform
