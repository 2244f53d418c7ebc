/*
 * These tests write the state files and read them back. Each file holds one scrambled text, and
 * each is unscrambled with its own key: the data folder's ts.ini with HeartbeatKey, and the config
 * folder's files with StateKey. They also check that a missing folder makes the writers return
 * false without creating anything. FileJobQueue is checked for running posted jobs in order, for
 * Flush, and for its destructor.
 */
#include "appfiles/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "appfiles/text_scrambler.h"
#include "platform/file_io.h"
#include "platform/time_text.h"

namespace qorvalin::appfiles {
namespace {

namespace fs = std::filesystem;

// A missing file reads as "<missing>", which never equals a scrambled text, even one that is only
// the key suffix.
std::string Read(const fs::path& p) { return platform::ReadWholeFile(p).value_or("<missing>"); }

TEST(StateFiles, EachFileHoldsOneScrambledTextWithItsKey) {
  QTemporaryDir tmp;
  const fs::path root = tmp.path().toStdString();
  const fs::path config = root / "软件配置";
  const fs::path data = config / "数据存放";
  fs::create_directories(data);

  // WriteHeartbeat writes ts.ini into both folders, each scrambled with a different key.
  ASSERT_TRUE(WriteHeartbeat(data, config));
  ASSERT_TRUE(WriteRecordFile(config, "|tel|客服|66"));
  ASSERT_TRUE(WriteVersionFile(config, "1.1.0.1"));

  const std::string today = platform::TimeToText(std::nullopt, 0, 1);
  // Only the byte length of today's text is compared with the sample date.
  EXPECT_EQ(today.size(), std::string("2024年03月07日").size());
  EXPECT_EQ(Unscramble(Read(data / "ts.ini"), HeartbeatKey), today);
  EXPECT_EQ(Unscramble(Read(config / "ts.ini"), StateKey), today);
  EXPECT_EQ(Unscramble(Read(config / "bdwsd.ini"), StateKey), "|tel|客服|66");
  EXPECT_EQ(Read(config / "bbh.ini"), Scramble("1.1.0.1", StateKey));  // raw bytes, no line end

  // Same day, same content; an empty record is the suffix alone.
  const std::string first = Read(data / "ts.ini");
  // Rewriting on the same day gives the same bytes, because scrambling is deterministic.
  ASSERT_TRUE(WriteDataHeartbeat(data));
  EXPECT_EQ(Read(data / "ts.ini"), first);
  ASSERT_TRUE(WriteRecordFile(config, ""));
  // An empty record scrambles to an empty body, so the file holds just the key suffix.
  EXPECT_EQ(Read(config / "bdwsd.ini"), KeySuffix(StateKey));
}

TEST(StateFiles, MissingFolderFailsQuietly) {
  QTemporaryDir tmp;
  const fs::path missing = fs::path(tmp.path().toStdString()) / "nope";
  EXPECT_FALSE(WriteHeartbeat(missing, missing));
  EXPECT_FALSE(WriteVersionFile(missing, "1.1.0.1"));
  // A failed write must not create the missing folder.
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace qorvalin::appfiles

namespace qorvalin::appfiles {
namespace {

// Flush returns only after every job posted before it has run. `order` is declared outside the
// block, so it outlives the queue and its jobs.
TEST(FileJobQueue, RunsJobsInOrderAndFlushWaits) {
  std::vector<int> order;
  {
    FileJobQueue queue;
    for (int i = 0; i < 50; ++i) queue.Post([&order, i] { order.push_back(i); });
    queue.Flush();
    EXPECT_EQ(order.size(), 50u);
    queue.Post([&order] { order.push_back(50); });
  }  // the destructor finishes what was posted
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace qorvalin::appfiles
