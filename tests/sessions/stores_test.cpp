/*
 * Tests the store list and the files each store owns. ReadStores reads the list from a settings
 * folder and falls back to the single default store when there is no list. AddStore, RenameStore
 * and RemoveStore edit the list and return a StoreEdit whose problem text explains a refusal.
 * FilesOfStore maps an id to its settings file, data folder, browser profile, cookie file and
 * upload lock. Each fixture test works in its own temporary run folder from appfiles::FoldersFor.
 */
#include "sessions/stores.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <functional>

#include "platform/file_io.h"
#include "platform/text_codec.h"

namespace qorvalin::sessions {
namespace {

namespace fs = std::filesystem;

class Stores : public ::testing::Test {
 protected:
  // dir_ is declared before folders_, so it is already constructed when this initializer reads its
  // path; swapping the two members would read an unconstructed directory.
  Stores() : folders_(appfiles::FoldersFor(fs::path(dir_.path().toStdString()) / "run")) {}

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Store& s : ReadStores(folders_.settings_folder)) names.push_back(s.name);
    return names;
  }

  QTemporaryDir dir_;
  appfiles::Folders folders_;
};

TEST_F(Stores, TheDefaultStoreKeepsTodaysFilesAndOthersLiveInFoldersNamedByTheirIds) {
  // No list yet: the one store there always was.
  EXPECT_EQ(ReadStores(folders_.settings_folder), (std::vector<Store>{{kDefaultStoreId, "默认店铺"}}));
  // The default store keeps the run's own settings and data folders and an unsuffixed browser
  // profile, so an existing setup keeps working.
  const StoreFiles own = FilesOfStore(folders_, kDefaultStoreId);
  EXPECT_EQ(own.settings_file, folders_.settings_folder / platform::ToPath("拼多多采集.ini"));
  EXPECT_EQ(own.data_folder, folders_.data_folder);
  EXPECT_EQ(own.browser_profile, "pinduoduo");

  // The name is trimmed before it is stored, and the first added store gets id 2, one above the
  // default.
  const StoreEdit added = AddStore(folders_, "  二店 ");  // blanks around a name do not count
  ASSERT_TRUE(added.ok) << added.problem;
  EXPECT_EQ(added.store, (Store{2, "二店"}));
  const fs::path folder = folders_.config_root / platform::ToPath("店铺") / "2";
  EXPECT_TRUE(fs::is_directory(folder));
  const StoreFiles second = FilesOfStore(folders_, 2);
  EXPECT_EQ(second.settings_file, folder / platform::ToPath("拼多多采集.ini"));
  EXPECT_EQ(second.data_folder, folder);
  // Every store other than the default gets its id appended to the profile name, so each has its
  // own browser login.
  EXPECT_EQ(second.browser_profile, "pinduoduo-2");
  EXPECT_EQ(second.cookie_file.parent_path(), folder);
  EXPECT_NE(own.cookie_file, second.cookie_file);
  EXPECT_NE(own.upload_lock, second.upload_lock);

  // The list is a GBK ini only its owner reads.
  const fs::path list = StoreListPath(folders_.settings_folder);
  EXPECT_NE(platform::ReadWholeFile(list).value_or("").find(platform::Utf8ToGbk("2=二店")), std::string::npos);
  // Masking with perms::all compares only permission bits: owner read and write, nothing for group
  // or others.
  EXPECT_EQ(fs::status(list).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FindStoreByName(ReadStores(folders_.settings_folder), "二店")->id, 2);
  EXPECT_FALSE(FindStoreByName(ReadStores(folders_.settings_folder), "三店"));
}

TEST_F(Stores, NamesThatCannotBeGivenLeaveTheListAsItWas) {
  ASSERT_TRUE(AddStore(folders_, "二店").ok);
  const std::string before = platform::ReadWholeFile(StoreListPath(folders_.settings_folder)).value_or("");
  const struct {
    std::string name;
    std::string problem;
  } cases[] = {
      {"", "店铺名称不能为空"},
      {"\u3000 ", "店铺名称不能为空"},
      {std::string(31, 'a'), "店铺名称不能超过30个字"},
      {"二\n店", "店铺名称不能包含换行等控制字符"},
      {"店\x7f", "店铺名称不能包含换行等控制字符"},
      {"店\U0001F600", "店铺名称含有无法保存的字符"},
      {"二店", "已有同名店铺"},
      {"默认店铺", "已有同名店铺"},
  };
  // Each refused name is tried both as a new store and as a rename of store 2; "二店" is skipped for
  // the rename because store 2 may keep its own name.
  for (const auto& c : cases) {
    const StoreEdit edit = AddStore(folders_, c.name);
    EXPECT_FALSE(edit.ok) << c.name;
    EXPECT_EQ(edit.problem, c.problem) << c.name;
    if (c.name != "二店") EXPECT_EQ(RenameStore(folders_, 2, c.name).problem, c.problem) << c.name;
  }
  // The list file must be byte for byte unchanged, so no refused edit wrote anything.
  EXPECT_EQ(platform::ReadWholeFile(StoreListPath(folders_.settings_folder)).value_or(""), before);
  // Renaming to its own name, or any other free one, is fine; 30 characters too.
  EXPECT_TRUE(RenameStore(folders_, 2, "二店").ok);
  // Thirty characters is the largest accepted length, and the default store may be renamed.
  EXPECT_TRUE(RenameStore(folders_, kDefaultStoreId, std::string(30, 'a')).ok);
  EXPECT_EQ(Names(), (std::vector<std::string>{std::string(30, 'a'), "二店"}));
  EXPECT_FALSE(RenameStore(folders_, 9, "九店").ok);
}

TEST_F(Stores, RemovingKeepsTheFilesAndNoIdIsEverGivenTwice) {
  ASSERT_TRUE(AddStore(folders_, "二店").ok);
  ASSERT_TRUE(AddStore(folders_, "三店").ok);
  const StoreFiles third = FilesOfStore(folders_, 3);
  ASSERT_TRUE(platform::WriteWholeFile(third.settings_file, "[编辑框]\r\n"));

  // The default store alone cannot be removed.
  EXPECT_EQ(RemoveStore(folders_, kDefaultStoreId).problem, "默认店铺不能移除");
  const StoreEdit removed = RemoveStore(folders_, 3);
  ASSERT_TRUE(removed.ok);
  EXPECT_EQ(removed.store.name, "三店");
  // Removing drops only the list entry; the store's settings file stays on disk.
  EXPECT_TRUE(fs::exists(third.settings_file)) << "the store's files stay";
  EXPECT_EQ(Names(), (std::vector<std::string>{"默认店铺", "二店"}));
  EXPECT_FALSE(RemoveStore(folders_, 3).ok);

  // A new store never takes a removed store's id (its files and login would be
  // the new store's), not even one only its browser profile remembers.
  fs::create_directories(folders_.browser_cache_folder / "pinduoduo-7");
  // Ids 2 and 3 were used and a browser profile names 7, so the next id is 8, one above the
  // highest seen.
  const StoreEdit next = AddStore(folders_, "三店");
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.store.id, 8);
  // Only stores still in the list contribute cookie files, in id order; removed store 3 is left
  // out.
  EXPECT_EQ(StoreCookieFiles(folders_.config_root, folders_.settings_folder),
            (std::vector<fs::path>{FilesOfStore(folders_, 1).cookie_file, FilesOfStore(folders_, 2).cookie_file,
                                   FilesOfStore(folders_, 8).cookie_file}));
}

TEST_F(Stores, NoStoreIsAddedOnceTheHighestIdIsInUse) {
  // The highest id an int holds, named by the list, a store folder or a browser profile.
  const std::function<void(const appfiles::Folders&)> ways[] = {
      [](const appfiles::Folders& f) {
        fs::create_directories(f.settings_folder);
        ASSERT_TRUE(platform::WriteGbkTextFile(StoreListPath(f.settings_folder), "[店铺]\r\n2147483647=末店\r\n"));
      },
      [](const appfiles::Folders& f) { fs::create_directories(StoreFolder(f.config_root, 2147483647)); },
      [](const appfiles::Folders& f) { fs::create_directories(f.browser_cache_folder / "pinduoduo-2147483647"); },
  };
  // n gives each way its own run folder so an id named by one way is not seen by the next;
  // SCOPED_TRACE labels failures with it.
  int n = 0;
  for (const auto& name_the_id : ways) {
    SCOPED_TRACE(++n);
    const appfiles::Folders folders = appfiles::FoldersFor(fs::path(dir_.path().toStdString()) / std::to_string(n));
    name_the_id(folders);
    const std::vector<Store> before = ReadStores(folders.settings_folder);
    const StoreEdit added = AddStore(folders, "新店");
    EXPECT_FALSE(added.ok);
    EXPECT_EQ(added.problem, "店铺编号已用完,无法新建店铺");
    EXPECT_EQ(ReadStores(folders.settings_folder), before);
  }
  // One below it still gives that last id.
  fs::create_directories(StoreFolder(folders_.config_root, 2147483646));
  EXPECT_EQ(AddStore(folders_, "末店").store.id, 2147483647);
}

// Only unsigned decimal digits parse: leading zeros are fine, but 0, signs, blanks, trailing text
// and values above the int range give no id.
TEST(StoreIdOf, DecimalDigitsOnlyOneOrMore) {
  const struct {
    std::string_view text;
    std::optional<int> id;
  } cases[] = {
      {"7", 7}, {"007", 7}, {"2147483647", 2147483647}, {"0", std::nullopt}, {"", std::nullopt},
      {"-3", std::nullopt}, {"+3", std::nullopt}, {" 3", std::nullopt}, {"3x", std::nullopt},
      {"2147483648", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreIdOf(c.text), c.id) << c.text;
}

TEST_F(Stores, AHandEditedListKeepsWhatItCanRead) {
  fs::create_directories(folders_.settings_folder);
  // The hand-written list mixes good entries with a non-numeric key, id 0, a duplicate 4 and an
  // empty name.
  ASSERT_TRUE(platform::WriteGbkTextFile(StoreListPath(folders_.settings_folder),
                                         "[店铺]\r\n4=四店\r\nx=坏\r\n0=零\r\n4=重复\r\n5=\r\n1=主店\r\n"));
  // Unreadable entries are dropped, the first "4=" entry wins, and the result comes back sorted by
  // id.
  EXPECT_EQ(ReadStores(folders_.settings_folder), (std::vector<Store>{{1, "主店"}, {4, "四店"}}));
}

}  // namespace
}  // namespace qorvalin::sessions
