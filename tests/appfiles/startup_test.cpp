/*
 * These tests cover several startup file rules: how the working folders are laid out below a run
 * folder, which paths count as temporary, how file sizes round to KiB, when the engine file is
 * copied again, and which folders are cleared of stale temporary writes. The fixture gives each
 * test a fresh QTemporaryDir and derives its Folders from it. The folder-touching tests first
 * build what they need, with CreateWorkingFolders or create_directories, and then call the
 * function under test.
 */
#include "appfiles/startup.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <vector>

#include "platform/file_io.h"

namespace qorvalin::appfiles {
namespace {

namespace fs = std::filesystem;

// The folder names are appended verbatim, and the three working folders all sit below config_root,
// not directly below the run folder.
TEST(Folders, AreBuiltBelowTheRunFolder) {
  const Folders f = FoldersFor("/opt/工具");
  EXPECT_EQ(f.config_root, fs::path("/opt/工具/软件配置"));
  EXPECT_EQ(f.data_folder, fs::path("/opt/工具/软件配置/数据存放"));
  EXPECT_EQ(f.browser_cache_folder, fs::path("/opt/工具/软件配置/浏览器缓存"));
  EXPECT_EQ(f.settings_folder, fs::path("/opt/工具/软件配置/配置文件"));
}

// The word matches in any letter case, but only as a whole folder name with something after it.
// "/tmp/x" warns, while "/tmp", "/home/a/temperature/x" and the empty path do not.
TEST(IsTemporaryFolder, NeedsASeparatorAfterTheWord) {
  const struct {
    const char* dir;
    bool warn;
  } cases[] = {
      {"/home/a/Tools/Temp/x", true}, {"/home/a/TEMP/x", true},    {"/tmp/x", true},
      {"/TMP/x/y", true},             {"/home/a/Tools/Temp", false}, {"/tmp", false},
      {"/home/a/temperature/x", false}, {"/home/a/mytmp/x", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryFolder(c.dir), c.warn) << c.dir;
}

// A new temporary directory per test keeps files written by one test out of the next.
class StartupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    folders_ = FoldersFor(fs::path(tmp_.path().toStdString()));
  }
  // Each call replaces the whole file with `bytes` copies of 'x'. Because ASSERT only leaves this
  // helper, a failed write still lets the test continue.
  void Write(const fs::path& p, std::size_t bytes) { ASSERT_TRUE(platform::WriteWholeFile(p, std::string(bytes, 'x'))); }

  QTemporaryDir tmp_;
  Folders folders_;
};

// Sizes round up to whole KiB: 1024 bytes is 1, 1025 is 2 and 2049 is 3. A missing path or a
// directory yields -1 instead of a size.
TEST_F(StartupFiles, FileSizeKbRoundsUp) {
  const struct {
    std::size_t bytes;
    long long kb;
  } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {2049, 3}, {3000, 3}};
  for (const auto& c : cases) {
    const fs::path p = folders_.run_dir / "f.bin";
    Write(p, c.bytes);
    EXPECT_EQ(FileSizeKb(p), c.kb) << c.bytes;
  }
  EXPECT_EQ(FileSizeKb(folders_.run_dir / "missing"), -1);
  EXPECT_EQ(FileSizeKb(folders_.run_dir), -1);
}

// The copy in data_folder is compared with the source by KiB rather than by bytes. 2049 and 3000
// bytes both round to 3 KiB, so the old copy stays; 5000 bytes rounds to 5 KiB, so it is replaced.
TEST_F(StartupFiles, EngineIsCopiedWhenMissingOrOfAnotherSize) {
  CreateWorkingFolders(folders_);
  ASSERT_TRUE(fs::is_directory(folders_.data_folder));
  EXPECT_FALSE(CopyEngine(folders_));  // no engine at all: nothing happens

  const fs::path source = folders_.config_root / "node.dll";
  const fs::path copy = folders_.data_folder / "node.dll";
  Write(source, 2049);
  EXPECT_TRUE(CopyEngine(folders_));
  EXPECT_EQ(fs::file_size(copy), 2049u);

  Write(source, 3000);  // same whole KiB: kept
  EXPECT_FALSE(CopyEngine(folders_));
  EXPECT_EQ(fs::file_size(copy), 2049u);

  Write(source, 5000);
  EXPECT_TRUE(CopyEngine(folders_));
  EXPECT_EQ(fs::file_size(copy), 5000u);
  // After the copy is replaced, only node.dll itself is in the data folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders_.data_folder), fs::directory_iterator()), 1);
}

// Each leftover file is backdated 25 hours so that it counts as stale. The extra folder passed to
// RemoveStaleWrites, here desktop, is cleared along with the program's own folders.
TEST_F(StartupFiles, StaleWritesAreClearedFromEveryFolderTheProgramWrites) {
  const fs::path desktop = folders_.run_dir / "Desktop";
  const std::vector<fs::path> written = {folders_.config_root, folders_.data_folder, folders_.settings_folder, desktop};
  for (const fs::path& folder : written) fs::create_directories(folder);
  const auto leave = [this](const fs::path& folder) {
    const fs::path left = folder / ".state.ini.tmpAbCdEf012345";
    Write(left, 10);
    fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(25));
    return left;
  };
  std::vector<fs::path> left;
  for (const fs::path& folder : written) left.push_back(leave(folder));
  const fs::path elsewhere = leave(folders_.run_dir);  // nothing of ours is written there

  RemoveStaleWrites(folders_, {desktop});
  for (const fs::path& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(elsewhere));
}

// A run folder that is really a plain file makes folder creation fail without throwing, and
// CopyEngine reports false.
TEST_F(StartupFiles, UnwritableRunFolderIsQuiet) {
  // A run folder that is really a file: nothing can be created below it.
  Write(folders_.run_dir / "plain", 10);
  const Folders bad = FoldersFor(folders_.run_dir / "plain");
  CreateWorkingFolders(bad);
  EXPECT_FALSE(fs::exists(bad.config_root));
  EXPECT_FALSE(CopyEngine(bad));
}

}  // namespace
}  // namespace qorvalin::appfiles
