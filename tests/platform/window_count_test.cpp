#include "platform/window_count.h"

#include "support/private_x_server.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>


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
  // Other copies of this test program come and go while the suite runs in
  // parallel: the count is compared with the number of copies running just
  // before and just after it, until those two agree.
  bool agreed = false;
  int counted = 0, running = 0;
  for (int attempt = 0; attempt < 50 && !agreed; ++attempt) {
    running = CountProgramInstances();
    counted = CountWindowsByClass("Mardovex");
    agreed = counted == running && CountProgramInstances() == running;
  }
  EXPECT_TRUE(agreed) << "counted " << counted << ", running " << running;
  if (display) setenv("DISPLAY", display->c_str(), 1);
}

#ifdef QV_TEST_XCB
// A private X server (Xvfb) with windows made here, so the count sees real
// top-level windows with real WM_CLASS properties.
class X11CountTest : public testing::PrivateXServerTest {
 protected:
  X11CountTest() : PrivateXServerTest(140) {}
  xcb_window_t Window(xcb_window_t parent, const std::string& instance, const std::string& cls) {
    xcb_window_t w = MappedWindow(parent, 10, 10);
    if (!cls.empty()) {
      std::string value = instance + '\0' + cls + '\0';
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(value.size()), value.data());
      xcb_flush(connection_);
    }
    return w;
  }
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
  Sync();

  EXPECT_EQ(CountX11WindowsByClass("Mardovex", display_), 4);
  EXPECT_EQ(CountX11WindowsByClass("editor", display_), 1);
  EXPECT_EQ(CountX11WindowsByClass("Nothing", display_), 0);
  EXPECT_EQ(CountX11WindowsByClass("  ", display_), 5);  // every top-level window
}
#endif

}  // namespace
}  // namespace qorvalin::platform
