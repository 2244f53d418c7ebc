#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qorvalin::platform {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_file_io_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

// Links planted at every name the temporary file once had (".<name>.tmp<pid>.<n>")
// and at the engine copy's old fixed name must neither be followed nor
// disturb the write.
TEST_F(FileIo, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
  const fs::path victim = dir_ / "victim";
  ASSERT_TRUE(WriteWholeFile(victim, "untouched"));
  const std::string pid = std::to_string(::getpid());
  for (int n = 0; n < 200; ++n) fs::create_symlink(victim, dir_ / (".cookie.txt.tmp" + pid + "." + std::to_string(n)));
  fs::create_symlink(victim, dir_ / ".node.dll.copy");
  const std::size_t before = Entries();

  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(WriteWholeFile(dir_ / "cookie.txt", "cookie " + std::to_string(round), {.owner_only = true}));
  }
  const fs::path source = dir_ / "engine.src";
  ASSERT_TRUE(WriteWholeFile(source, std::string(3 << 20, 'e')));  // more than one copy chunk
  ASSERT_TRUE(CopyWholeFile(source, dir_ / "node.dll"));

  EXPECT_EQ(ReadWholeFile(victim), "untouched");
  EXPECT_EQ(ReadWholeFile(dir_ / "cookie.txt"), "cookie 2");
  EXPECT_EQ((fs::status(dir_ / "cookie.txt").permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadWholeFile(dir_ / "node.dll"), ReadWholeFile(source));
  EXPECT_EQ(Entries(), before + 3);  // cookie.txt, engine.src, node.dll: no temporary file left behind
}

TEST_F(FileIo, WritersAtTheSameTimeEachLeaveAWholeFile) {
  const fs::path target = dir_ / "state.ini";
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(WriteWholeFile(target, std::string(1000, static_cast<char>('a' + t))));
    });
  }
  writers.clear();
  const std::string last = ReadWholeFile(target).value_or("");
  ASSERT_EQ(last.size(), 1000u);
  EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileIo, FailuresLeaveNothingBehind) {
  EXPECT_FALSE(WriteWholeFile(dir_ / "missing-folder" / "x", "x"));
  EXPECT_FALSE(CopyWholeFile(dir_ / "no-source", dir_ / "copy"));
  fs::create_directory(dir_ / "taken");  // a folder cannot be renamed over by a file
  EXPECT_FALSE(WriteWholeFile(dir_ / "taken", "x"));
  EXPECT_EQ(Entries(), 1u);
}

// Only regular files are read. A FIFO without a writer would block the open
// for ever, a device would never end the read: both are refused at once with
// the reason, as is a folder and a file past the size given.
TEST_F(FileIo, OnlyRegularFilesAreReadAndTheReasonIsSaid) {
  const fs::path fifo = dir_ / "settings.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  ASSERT_TRUE(WriteWholeFile(dir_ / "small", "12345"));
  fs::create_symlink(dir_ / "small", dir_ / "link");
  struct Case {
    fs::path path;
    std::uintmax_t max_bytes;
    std::optional<std::string> bytes;
    std::string why;
  };
  const Case cases[] = {
      {fifo, kNoSizeLimit, std::nullopt, "不是普通文件"},
      {"/dev/zero", kNoSizeLimit, std::nullopt, "不是普通文件"},
      {dir_ / "folder", kNoSizeLimit, std::nullopt, "是文件夹"},
      {dir_ / "missing", kNoSizeLimit, std::nullopt, "不存在"},
      {dir_ / "small", 4, std::nullopt, "超过 4 字节"},
      {dir_ / "small", 5, "12345", ""},
      {dir_ / "link", kNoSizeLimit, "12345", ""},  // a link to a regular file reads it
  };
  for (const Case& c : cases) {
    std::string why = "(untouched)";
    EXPECT_EQ(ReadWholeFile(c.path, &why, c.max_bytes), c.bytes) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    // The check without reading: a missing file is no problem (defaults apply).
    if (c.max_bytes == kNoSizeLimit)
      EXPECT_EQ(UnreadableBecause(c.path), c.why == "不存在" ? "" : c.why) << c.path;
  }
}

void MakeOld(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(25));
}

// A write killed between create and rename leaves its temporary file; the
// clean-up at start takes it once it is older than a day, and nothing else.
TEST_F(FileIo, TemporaryFilesOfKilledWritesAreRemovedOnceStale) {
  // A child whose file size limit stops the write half-way (SIGXFSZ ends it).
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WriteWholeFile(dir_ / "settings.ini", std::string(1 << 20, 's'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Entries(), 1u);
  const fs::path left = fs::directory_iterator(dir_)->path();
  EXPECT_TRUE(left.filename().string().starts_with(".settings.ini.tmp")) << left;
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir_), 0);  // a write of another copy may still be under way
  MakeOld(left);

  // Names, kinds and ages that are not such a leftover stay.
  const fs::path victim = dir_ / "victim";
  ASSERT_TRUE(WriteWholeFile(victim, "untouched"));
  struct Case {
    const char* name;
    bool old;
  };
  for (const Case& c : {Case{".cookie.txt.tmpAbCdEf012345", false}, Case{".cookie.txt.tmpAbCdEf01234", true},
                        Case{"cookie.txt.tmpAbCdEf012345", true}, Case{".cookie.txt.tmpAbCdEf01234_", true},
                        Case{".cookie.txt.tmp", true}, Case{".cookie.txt.AbCdEf012345.part", true}}) {
    ASSERT_TRUE(WriteWholeFile(dir_ / c.name, "x"));
    if (c.old) MakeOld(dir_ / c.name);
  }
  fs::create_symlink(victim, dir_ / ".victim.tmpAbCdEf012345");
  fs::create_directory(dir_ / ".folder.tmpAbCdEf012345");
  MakeOld(dir_ / ".folder.tmpAbCdEf012345");
  const std::size_t before = Entries();

  EXPECT_EQ(RemoveStaleTemporaryFiles(dir_), 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(Entries(), before - 1);
  EXPECT_EQ(ReadWholeFile(victim), "untouched");
}

}  // namespace
}  // namespace qorvalin::platform
