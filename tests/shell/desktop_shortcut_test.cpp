/*
 * Tests CreateDesktopShortcut, which writes a launcher entry named after the edition into a
 * desktop folder, and LauncherEntryText, which builds that entry's text. An entry is created only
 * when none exists, is made owner-executable, and quotes the program path in Exec. A missing
 * desktop folder or an empty or path-like name creates nothing.
 */
#include "shell/desktop_shortcut.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/file_io.h"

namespace qorvalin::shell {
namespace {

namespace fs = std::filesystem;

TEST(DesktopShortcut, CreatedOnceAndNeverReplaced) {
  QTemporaryDir tmp;
  const fs::path desktop = tmp.path().toStdString();
  const fs::path entry = desktop / "Calvinor.desktop";
  EXPECT_TRUE(CreateDesktopShortcut(desktop, "Calvinor", "/opt/工具 1/qorvalin"));
  const std::string text = platform::ReadWholeFile(entry).value_or("");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Calvinor\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/工具 1/qorvalin\"\n"), std::string::npos);
  EXPECT_NE(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::none);

  // A file already at the entry's path, even one the user wrote, blocks creation and is left
  // untouched.
  ASSERT_TRUE(platform::WriteWholeFile(entry, "user's own"));
  EXPECT_FALSE(CreateDesktopShortcut(desktop, "Calvinor", "/elsewhere/qorvalin"));
  EXPECT_EQ(platform::ReadWholeFile(entry).value_or(""), "user's own");
  // The other edition gets its own entry.
  EXPECT_TRUE(CreateDesktopShortcut(desktop, "Qorvalin", "/opt/q"));
}

TEST(DesktopShortcut, MissingDesktopOrBadNameCreatesNothing) {
  QTemporaryDir tmp;
  const fs::path desktop = tmp.path().toStdString();
  EXPECT_FALSE(CreateDesktopShortcut(desktop / "missing", "Calvinor", "/opt/q"));
  EXPECT_FALSE(CreateDesktopShortcut(desktop, "", "/opt/q"));
  // A name holding a path separator is refused, so no file can land outside the desktop folder.
  EXPECT_FALSE(CreateDesktopShortcut(desktop, "../x", "/opt/q"));
  EXPECT_TRUE(fs::is_empty(desktop));
}

TEST(DesktopShortcut, ExecQuotesWhatTheDesktopWouldExpand) {
  // The newline in the name becomes a space; "%", "$", quote, backtick and backslash in the path
  // exercise each escaping rule.
  const std::string text = LauncherEntryText("A\nB", "/opt/50%$x\"y`z\\w/q");
  EXPECT_NE(text.find("Name=A B\n"), std::string::npos);
  // ", `, $ and \ escaped inside the quotes, % doubled, then backslashes doubled again.
  EXPECT_NE(text.find("Exec=\"/opt/50%%\\\\$x\\\\\"y\\\\`z\\\\\\\\w/q\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace qorvalin::shell
