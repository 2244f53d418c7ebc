#pragma once

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define QV_TEST_XCB 1
#endif

namespace qorvalin::testing {

// A private X server (Xvfb, 320 x 240) for one test, on a display number no
// other server uses; it is killed when the object goes.
class PrivateXServer {
 public:
  // Looks for a free display from `first_display` on (apart per test program,
  // as test programs run side by side).
  explicit PrivateXServer(int first_display);
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":n" once the server listens; "" when Xvfb is missing or did not start.
  const std::string& display() const { return display_; }

 private:
  QProcess server_;
  std::string display_;
};

#ifdef QV_TEST_XCB
// A test with a private X server and a connection of its own to it; skipped
// where there is no Xvfb.
class PrivateXServerTest : public ::testing::Test {
 protected:
  explicit PrivateXServerTest(int first_display) : first_display_(first_display) {}
  void SetUp() override {
    server_ = std::make_unique<PrivateXServer>(first_display_);
    display_ = server_->display();
    if (display_.empty()) GTEST_SKIP() << "no private X server (Xvfb)";
    connection_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection_), 0);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  void TearDown() override {
    if (connection_) xcb_disconnect(connection_);
  }
  // A mapped window of the given size at 0,0 in the parent.
  xcb_window_t MappedWindow(xcb_window_t parent, int width, int height) {
    xcb_window_t w = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, parent, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0,
                      nullptr);
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    return w;
  }
  // Waits until the server has carried out every request sent so far.
  void Sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  int first_display_;
  std::unique_ptr<PrivateXServer> server_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};
#endif

}  // namespace qorvalin::testing
