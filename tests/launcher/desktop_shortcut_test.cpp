/*
 * Checks that CreateDesktopShortcut writes a .desktop entry named after the product into a given
 * desktop folder only when none exists there, together with an icon file it never overwrites, and
 * that LauncherEntryText escapes what a desktop would expand in the program path.
 */
#include "launcher/desktop_shortcut.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/file_io.h"

namespace qorvalin::launcher {
namespace {

namespace fs = std::filesystem;

TEST(DesktopShortcut, CreatedOnceAndNeverReplaced) {
  QTemporaryDir tmp;
  const fs::path desktop = tmp.path().toStdString();
  const fs::path entry = desktop / "Calvinor.desktop";
  // The path holds a blank and Chinese, so the Exec line must quote it.
  EXPECT_TRUE(CreateDesktopShortcut(desktop, "Calvinor", "/opt/工具 1/qorvalin"));
  const std::string text = platform::ReadWholeFile(entry).value_or("");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Calvinor\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/工具 1/qorvalin\"\n"), std::string::npos);
  // The entry file is made owner-executable.
  EXPECT_NE(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::none);

  ASSERT_TRUE(platform::WriteWholeFile(entry, "user's own"));
  // An existing entry, even one the user wrote, makes the call fail and stays as it was.
  EXPECT_FALSE(CreateDesktopShortcut(desktop, "Calvinor", "/elsewhere/qorvalin"));
  EXPECT_EQ(platform::ReadWholeFile(entry).value_or(""), "user's own");
  // The other edition gets its own entry.
  EXPECT_TRUE(CreateDesktopShortcut(desktop, "Qorvalin", "/opt/q"));
}

TEST(DesktopShortcut, IconWindowClassAndStoreActions) {
  QTemporaryDir tmp;
  const fs::path desktop = tmp.path().toStdString();
  const fs::path icon = desktop / "程序" / "qorvalin.png";
  fs::create_directories(icon.parent_path());
  // The icon's png bytes are written to the given file when that file does not exist yet.
  ASSERT_TRUE(CreateDesktopShortcut(desktop, "Qorvalin", "/opt/工具 1/qorvalin", {.file = icon, .png = "picture"}));
  EXPECT_EQ(platform::ReadWholeFile(icon).value_or(""), "picture");
  const std::string text = platform::ReadWholeFile(desktop / "Qorvalin.desktop").value_or("");
  // Exact text: each action runs the same quoted program with its own flag, and the window class
  // is fixed whatever the product name.
  const std::string expected = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Qorvalin\n"
                               "Exec=\"/opt/工具 1/qorvalin\"\nIcon=" + icon.string() + "\nTerminal=false\n"
                               "StartupWMClass=Mardovex\nActions=pinduoduo;weidian;\n\n"
                               "[Desktop Action pinduoduo]\nName=拼多多店铺\nExec=\"/opt/工具 1/qorvalin\" --pinduoduo\n\n"
                               "[Desktop Action weidian]\nName=微店店铺\nExec=\"/opt/工具 1/qorvalin\" --weidian\n";
  EXPECT_EQ(text, expected);

  // An icon file already there is the user's: kept.
  ASSERT_TRUE(platform::WriteWholeFile(icon, "mine"));
  ASSERT_TRUE(CreateDesktopShortcut(desktop, "Calvinor", "/opt/q", {.file = icon, .png = "picture"}));
  EXPECT_EQ(platform::ReadWholeFile(icon).value_or(""), "mine");
  // Without an icon the entry names none.
  EXPECT_EQ(LauncherEntryText("A", "/opt/q").find("Icon="), std::string::npos);
}

TEST(DesktopShortcut, MissingDesktopOrBadNameCreatesNothing) {
  QTemporaryDir tmp;
  const fs::path desktop = tmp.path().toStdString();
  EXPECT_FALSE(CreateDesktopShortcut(desktop / "missing", "Calvinor", "/opt/q"));
  EXPECT_FALSE(CreateDesktopShortcut(desktop, "", "/opt/q"));
  EXPECT_FALSE(CreateDesktopShortcut(desktop, "../x", "/opt/q"));
  // All three failures leave the folder empty.
  EXPECT_TRUE(fs::is_empty(desktop));
}

TEST(DesktopShortcut, ExecQuotesWhatTheDesktopWouldExpand) {
  const std::string text = LauncherEntryText("A\nB", "/opt/50%$x\"y`z\\w/q");
  EXPECT_NE(text.find("Name=A B\n"), std::string::npos);
  // ", `, $ and \ escaped inside the quotes, % doubled, then backslashes doubled again.
  EXPECT_NE(text.find("Exec=\"/opt/50%%\\\\$x\\\\\"y\\\\`z\\\\\\\\w/q\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace qorvalin::launcher
