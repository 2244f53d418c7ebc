#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appfiles/startup.h"

// The seller's Pinduoduo stores: a list in the settings folder, each store
// with an id and a name, and the files every store has for itself. The store
// that was there before the list existed is the default store: it keeps the
// files it always had, so a seller with one store sees no change. Every other
// store keeps its own under ConfigRoot/店铺/<id>/. A name is the seller's text
// and never part of a path; only ids are.
namespace qorvalin::sessions {

inline constexpr int kDefaultStoreId = 1;
inline constexpr std::string_view kDefaultStoreName = "默认店铺";

// SettingsFolder/店铺列表.ini: section "店铺", one key per store, id=name, in list order.
inline constexpr std::string_view kStoreListFileName = "店铺列表.ini";
inline constexpr std::string_view kStoreListSection = "店铺";
// ConfigRoot/店铺/<id>/: the files of a store that are not the default store's own.
inline constexpr std::string_view kStoresFolderName = "店铺";
inline constexpr std::string_view kStoreCookieFileName = "店铺cookie.ini";
inline constexpr std::string_view kUploadLockFileName = "上传中.lock";
// The default store's browser profile; other stores add "-<id>".
inline constexpr std::string_view kDefaultBrowserProfile = "pinduoduo";
// The store window's settings file, in the settings folder for the default store.
inline constexpr std::string_view kStoreSettingsFileName = "拼多多采集.ini";

inline constexpr std::size_t kMaxStoreNameCharacters = 30;

struct Store {
  int id = kDefaultStoreId;
  std::string name;
  bool operator==(const Store&) const = default;
};

struct StoreFiles {
  std::filesystem::path settings_file;  // the store window's settings (拼多多采集.ini)
  std::filesystem::path data_folder;    // the folder of the store's upload memory
  std::string browser_profile;          // the store-login browser's profile under the browser-cache folder
  std::filesystem::path cookie_file;    // the store session kept for runs without a window (owner-only)
  std::filesystem::path upload_lock;    // held while an upload of the store runs (window or command line)
};

// A store id written in decimal digits only, 1 or more, as the list file, the
// store folders and the store window's requests name it; nothing for any other text.
std::optional<int> StoreIdOf(std::string_view text);

// ConfigRoot/店铺/<id>
std::filesystem::path StoreFolder(const std::filesystem::path& config_root, int store_id);

// Where a store's files are. The default store's settings, upload memory and
// browser profile are the ones the program had before it knew of stores.
StoreFiles FilesOfStore(const appfiles::Folders& folders, int store_id);

std::filesystem::path StoreListPath(const std::filesystem::path& settings_folder);

// The stores in list order, the default store always first; the default store
// alone when there is no list. Unreadable lines are left out.
std::vector<Store> ReadStores(const std::filesystem::path& settings_folder);

// The store of that name (blanks around it do not count); nothing when none.
std::optional<Store> FindStoreByName(const std::vector<Store>& stores, std::string_view name);
std::optional<Store> FindStoreById(const std::vector<Store>& stores, int id);

// Why a name cannot be given to a store ("" when it can): empty, too long,
// with a line break or another control character, with a character the list
// file (GBK) cannot hold, or the name of another store. `except_id` is the
// store being renamed.
std::string StoreNameProblem(const std::vector<Store>& stores, std::string_view name, int except_id = 0);

// The result of a change to the list: the store changed, or why nothing changed.
struct StoreEdit {
  bool ok = false;
  Store store = {};
  std::string problem;  // the reason shown to the seller when !ok
};

// Each change reads the list, changes it and writes it whole (owner-only).
// A new store gets an id no store ever had (removed stores' files stay, so
// their ids are never given again) and its folder; none is added once the
// highest id in use is the highest an id can be.
StoreEdit AddStore(const appfiles::Folders& folders, std::string_view name);
StoreEdit RenameStore(const appfiles::Folders& folders, int id, std::string_view name);
// Takes the store off the list and leaves every file of it where it is. The
// default store holds the files of before and stays.
StoreEdit RemoveStore(const appfiles::Folders& folders, int id);

// The stores' session files in list order (the keep-alive refreshes them).
std::vector<std::filesystem::path> StoreCookieFiles(const std::filesystem::path& config_root,
                                                    const std::filesystem::path& settings_folder);

}  // namespace qorvalin::sessions
