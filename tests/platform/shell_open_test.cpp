/*
 * Checks that OpenWithShell starts an executable directly, with no arguments, even when its name
 * contains characters a shell would split or expand. A second test checks that an empty or missing
 * target starts nothing and creates no files.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_io.h"

namespace qorvalin::platform {
namespace {

namespace fs = std::filesystem;

TEST(OpenWithShell, StartsAnExecutableDirectlyWithoutArguments) {
  QTemporaryDir tmp;
  const fs::path dir = tmp.path().toStdString();
  // A name a shell would split or expand: started from an argument vector, it
  // runs as it is.
  const fs::path tool = dir / "工具 $(x);.exe";
  const fs::path marker = dir / "started";
  // The script records its argument count, $#, in the marker file.
  ASSERT_TRUE(WriteWholeFile(tool, "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n"));
  fs::permissions(tool, fs::perms::owner_all);
  OpenWithShell(tool.string());
  // Polls for up to 100 × 50 ms, which is 5 seconds.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(marker));
  // The redirect creates the marker before echo writes to it, so this short wait lets the contents
  // land.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadWholeFile(marker).value_or(""), "0\n");
}

TEST(OpenWithShell, MissingOrEmptyTargetDoesNothing) {
  QTemporaryDir tmp;
  const fs::path dir = tmp.path().toStdString();
  OpenWithShell("");
  OpenWithShell((dir / "hasdrin.exe").string());
  // An empty folder shows that nothing was run.
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace qorvalin::platform
