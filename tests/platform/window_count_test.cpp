#include "platform/window_count.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define QV_TEST_XCB 1
#endif

namespace qorvalin::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowClassMatches, CaseBlanksAndTheFortyNineCharacterBuffer) {
  const std::string long_class = std::string(49, 'a') + "TAIL";
  struct Case {
    std::string_view name, text;
    bool matches;
  } cases[] = {
      {"Mardovex", "Mardovex", true},
      {"MARDOVEX", "mardovex", true},
      {"Mardovex2", "Mardovex", false},
      {"Mardove", "Mardovex", false},
      {"", "Mardovex", false},
      {"Anything", "", true},          // blank text: every window
      {"Anything", " \t　", true},    // ASCII and full-width blanks
      {long_class, std::string_view(long_class).substr(0, 49), true},  // only 49 characters are read
      {long_class, long_class, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowClassMatches(c.name, c.text), c.matches) << c.name << " / " << c.text;
  }
}

TEST(CountProgramInstances, CountsRunningCopiesOfOneProgramFile) {
  QTemporaryDir dir;
  const fs::path program = fs::path(dir.path().toStdString()) / "holder";
  fs::copy_file("/bin/sleep", program);
  EXPECT_EQ(CountProgramInstances(program), 0);
  QProcess a, b;
  a.start(QString::fromStdString(program.string()), {"30"});
  b.start(QString::fromStdString(program.string()), {"30"});
  ASSERT_TRUE(a.waitForStarted());
  ASSERT_TRUE(b.waitForStarted());
  EXPECT_EQ(CountProgramInstances(program), 2);
  a.kill();
  a.waitForFinished();
  EXPECT_EQ(CountProgramInstances(program), 1);
  b.kill();
  b.waitForFinished();
  // This test program itself is one running instance of itself.
  EXPECT_GE(CountProgramInstances(), 1);
}

TEST(CountWindowsByClass, WithoutDisplayCountsInstancesOfThisProgram) {
  const char* saved = std::getenv("DISPLAY");
  std::optional<std::string> display = saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("DISPLAY");
  EXPECT_EQ(CountX11WindowsByClass("Mardovex"), std::nullopt);
  EXPECT_EQ(CountWindowsByClass("Mardovex"), CountProgramInstances());
  if (display) setenv("DISPLAY", display->c_str(), 1);
}

#ifdef QV_TEST_XCB
// A private X server (Xvfb) with windows made here, so the count sees real
// top-level windows with real WM_CLASS properties.
class X11CountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QProcess::execute("sh", {"-c", "command -v Xvfb >/dev/null"}) != 0) GTEST_SKIP() << "Xvfb not installed";
    for (int n = 140 + (::getpid() % 50); n < 240 && display_.empty(); ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
      server_.start("Xvfb", {QString(":%1").arg(n), "-nolisten", "tcp", "-screen", "0", "320x240x24"});
      if (!server_.waitForStarted()) GTEST_SKIP() << "Xvfb did not start";
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      display_ = ":" + std::to_string(n);
    }
    connection_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection_), 0);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  void TearDown() override {
    if (connection_) xcb_disconnect(connection_);
    if (server_.state() != QProcess::NotRunning) {
      server_.kill();
      server_.waitForFinished();
    }
  }
  xcb_window_t Window(xcb_window_t parent, const std::string& instance, const std::string& cls) {
    xcb_window_t w = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, 0, nullptr);
    if (!cls.empty()) {
      std::string value = instance + '\0' + cls + '\0';
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(value.size()), value.data());
    }
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    return w;
  }
  QProcess server_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

TEST_F(X11CountTest, CountsTopLevelWindowsByTheClassPartOfWmClass) {
  Window(screen_->root, "qorvalin", "Mardovex");
  Window(screen_->root, "other", "MARDOVEX");
  Window(screen_->root, "Mardovex", "Editor");  // the instance part does not count
  // A window manager's frame without WM_CLASS holding the program's window.
  xcb_window_t frame = Window(screen_->root, "", "");
  Window(frame, "qorvalin", "mardovex");
  // A child of a matching window is no second top-level window.
  xcb_window_t parent = Window(screen_->root, "x", "Mardovex");
  Window(parent, "x", "Mardovex");
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));

  EXPECT_EQ(CountX11WindowsByClass("Mardovex", display_), 4);
  EXPECT_EQ(CountX11WindowsByClass("editor", display_), 1);
  EXPECT_EQ(CountX11WindowsByClass("Nothing", display_), 0);
  EXPECT_EQ(CountX11WindowsByClass("  ", display_), 5);  // every top-level window
}
#endif

}  // namespace
}  // namespace qorvalin::platform
