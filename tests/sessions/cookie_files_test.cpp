/*
 * Tests the cookie file helpers. They give each marketplace a fixed file name in the config or
 * data folder. Writing stores the whole text as GBK with no line end and owner-only permissions.
 * Reading folds lines into "; "-separated items and reports whether rewriting the text would give
 * back the same bytes.
 */
#include "sessions/cookie_files.h"

#include <sys/stat.h>

#include "session_fixture.h"

namespace qorvalin::sessions {
namespace {

using CookieFiles = SessionFolderTest;

TEST_F(CookieFiles, NamesAndPlaces) {
  EXPECT_EQ(ConfigCookie(Marketplace::Taobao).filename(), "tbcookie.ini");
  EXPECT_EQ(ConfigCookie(Marketplace::Alibaba1688).filename(), "alcookie.ini");
  EXPECT_EQ(DataCookie(Marketplace::Pinduoduo).filename(), "pddcookie.ini");
  EXPECT_EQ(DataCookie(Marketplace::Weidian).parent_path(), folders_.data_folder);
  EXPECT_EQ(Data(kLoginAnswerFile).filename().string(), "临时cookie.ini");
}

TEST_F(CookieFiles, WrittenWholeAsGbkWithoutLineEndOwnerOnly) {
  const auto path = ConfigCookie(Marketplace::Taobao);
  ASSERT_TRUE(WriteCookieFile(path, "a=1; nick=中文"));
  // The trailing Chinese text is stored as the two GBK byte pairs shown, and no line end is
  // appended.
  EXPECT_TRUE(Bytes(path) == std::string("a=1; nick=\xD6\xD0\xCE\xC4"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read and write; no group or other bits are set.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto read = ReadCookieFile(path);
  EXPECT_TRUE(read.exists);
  EXPECT_TRUE(read.round_trips);
  EXPECT_TRUE(read.text == "a=1; nick=中文");
}

TEST_F(CookieFiles, AbsentEmptyOddAndBrokenFiles) {
  struct Case { const char* what; std::string bytes; std::string text; bool round_trips; };
  // Line ends of either kind and blank lines all become item separators, so "a=1\r\nb=2\n\nc=3"
  // reads "a=1; b=2; c=3". The byte pair \x81\x7F does not decode, reads as "?", and sets
  // round_trips false. Rewriting that file would change its bytes.
  const Case cases[] = {
      {"empty", "", "", true},
      {"trailing line end", "a=1; b=2\r\n", "a=1; b=2", true},
      {"items on lines", "a=1\r\nb=2\n\nc=3", "a=1; b=2; c=3", true},
      {"invalid GBK", "a=\x81\x7F; b=2", "a=?\x7F; b=2", false},
  };
  for (const auto& c : cases) {
    const auto path = ConfigCookie(Marketplace::Weidian);
    ASSERT_TRUE(platform::WriteWholeFile(path, c.bytes));
    auto read = ReadCookieFile(path);
    EXPECT_TRUE(read.text == c.text) << c.what;
    EXPECT_EQ(read.round_trips, c.round_trips) << c.what;
  }
  // A missing file reads as not existing with empty text, not as a failure.
  auto absent = ReadCookieFile(ConfigCookie(Marketplace::Alibaba1688));
  EXPECT_FALSE(absent.exists);
  EXPECT_TRUE(absent.text.empty());
}

TEST_F(CookieFiles, MegabyteCookieRoundTrips) {
  std::string big;
  // Appends "k0=v", "; k1=v" and so on until the text passes 1 MiB, so nothing is cut off at a
  // fixed buffer size.
  for (int i = 0; big.size() < 1024 * 1024; ++i) big += (i ? "; k" : "k") + std::to_string(i) + "=v";
  const auto path = DataCookie(Marketplace::Taobao);
  ASSERT_TRUE(WriteCookieFile(path, big));
  EXPECT_TRUE(ReadCookieText(path) == big);
}

TEST_F(CookieFiles, FailedWriteReportsFalse) {
  // The parent folder "missing" does not exist. The write reports false instead of creating that
  // folder.
  EXPECT_FALSE(WriteCookieFile(folders_.config_root / "missing" / "tbcookie.ini", "a=1"));
}

}  // namespace
}  // namespace qorvalin::sessions
