/*
 * Keeps the list of stores in a GBK profile file and works out where each store's files lie. Every
 * edit reads the list afresh with ReadStores, checks a name with StoreNameProblem and writes the
 * whole list back with WriteStores, so the file is the only state shared between calls. New ids
 * come from HighestIdInUse, which also counts store folders and browser profiles left on disk.
 * Paths are built from ids only.
 */
#include "sessions/stores.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/file_io.h"
#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

namespace qorvalin::sessions {
namespace {

constexpr std::string_view kNameEmpty = "店铺名称不能为空";
constexpr std::string_view kNameTooLong = "店铺名称不能超过30个字";
constexpr std::string_view kNameControl = "店铺名称不能包含换行等控制字符";
constexpr std::string_view kNameNotGbk = "店铺名称含有无法保存的字符";
constexpr std::string_view kNameTaken = "已有同名店铺";
constexpr std::string_view kDefaultStays = "默认店铺不能移除";
constexpr std::string_view kNoSuchStore = "店铺不存在";
constexpr std::string_view kListNotWritten = "店铺列表无法保存";
constexpr std::string_view kNoIdLeft = "店铺编号已用完,无法新建店铺";

// Counts UTF-8 characters as the bytes that are not continuation bytes (10xxxxxx): "店铺" is 6 bytes
// with 2 lead bytes, so it counts as 2.
std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Writes the whole list in vector order: a section header, then one id=name line per store, with
// CRLF endings. A failed folder creation is ignored here because the file write then fails and
// reports it.
bool WriteStores(const std::filesystem::path& settings_folder, const std::vector<Store>& stores) {
  std::string text = "[" + std::string(kStoreListSection) + "]\r\n";
  for (const Store& store : stores) text += std::to_string(store.id) + "=" + store.name + "\r\n";
  std::error_code ec;
  std::filesystem::create_directories(settings_folder, ec);
  return platform::WriteGbkTextFile(StoreListPath(settings_folder), text, {.owner_only = true});
}

// The highest id in use anywhere: listed, or named by a store folder or a
// browser profile a removed store left behind.
int HighestIdInUse(const appfiles::Folders& folders, const std::vector<Store>& stores) {
  int highest = kDefaultStoreId;
  for (const Store& store : stores) highest = std::max(highest, store.id);
  auto scan = [&highest](const std::filesystem::path& folder, std::string_view prefix) {
    std::error_code ec;
    // A missing or unreadable folder sets ec, which ends the scan with whatever was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(prefix)) continue;
      // Only a remainder that is wholly an id counts. The profile "pinduoduo-7" gives 7, while the
      // default's bare "pinduoduo" lacks the dash and is skipped. With ids 1 and 3 listed and a
      // folder 7 left on disk, the result is 7.
      if (std::optional<int> id = StoreIdOf(std::string_view(name).substr(prefix.size())))
        highest = std::max(highest, *id);
    }
  };
  scan(folders.config_root / platform::ToPath(kStoresFolderName), "");
  scan(folders.browser_cache_folder, std::string(kDefaultBrowserProfile) + "-");
  return highest;
}

StoreEdit Refused(std::string_view problem) { return {.ok = false, .store = {}, .problem = std::string(problem)}; }

}  // namespace

std::optional<int> StoreIdOf(std::string_view text) {
  // from_chars alone accepts a leading minus, so digits are checked first; "007" still gives 7.
  if (!platform::IsAllDigits(text)) return std::nullopt;
  int id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Overflow and 0 both give nothing, so every id is at least 1 and 0 stays free as
  // StoreNameProblem's no-store default.
  if (ec != std::errc() || end != text.data() + text.size() || id < 1) return std::nullopt;
  return id;
}

std::filesystem::path StoreFolder(const std::filesystem::path& config_root, int store_id) {
  return config_root / platform::ToPath(kStoresFolderName) / std::to_string(store_id);
}

StoreFiles FilesOfStore(const appfiles::Folders& folders, int store_id) {
  const std::filesystem::path own = StoreFolder(folders.config_root, store_id);
  StoreFiles files{
      .settings_file = own / platform::ToPath(kStoreSettingsFileName),
      .data_folder = own,
      .browser_profile = std::string(kDefaultBrowserProfile) + "-" + std::to_string(store_id),
      .cookie_file = own / platform::ToPath(kStoreCookieFileName),
      .upload_lock = own / platform::ToPath(kUploadLockFileName),
  };
  // The default store keeps its old settings file, data folder and bare profile, but its cookie
  // file and upload lock stay in its id folder.
  if (store_id == kDefaultStoreId) {
    files.settings_file = folders.settings_folder / platform::ToPath(kStoreSettingsFileName);
    files.data_folder = folders.data_folder;
    files.browser_profile = std::string(kDefaultBrowserProfile);
  }
  return files;
}

std::filesystem::path StoreListPath(const std::filesystem::path& settings_folder) {
  return settings_folder / platform::ToPath(kStoreListFileName);
}

std::vector<Store> ReadStores(const std::filesystem::path& settings_folder) {
  std::vector<Store> stores{{kDefaultStoreId, std::string(kDefaultStoreName)}};
  for (auto& [key, value] : platform::ReadProfileSection(StoreListPath(settings_folder), kStoreListSection)) {
    const std::optional<int> id = StoreIdOf(key);
    if (!id || value.empty()) continue;
    // A line with the default id only renames the default store; if there are several, the last
    // one wins.
    if (*id == kDefaultStoreId) {
      stores.front().name = value;
      continue;
    }
    // For other ids the first line wins, so the ids in the result stay unique.
    if (FindStoreById(stores, *id)) continue;
    stores.push_back({*id, value});
  }
  return stores;
}

std::optional<Store> FindStoreByName(const std::vector<Store>& stores, std::string_view name) {
  // Only the wanted name is trimmed; stored names still match because edits save them trimmed.
  const std::string_view wanted = platform::TrimBlanks(name);
  for (const Store& store : stores)
    if (store.name == wanted) return store;
  return std::nullopt;
}

std::optional<Store> FindStoreById(const std::vector<Store>& stores, int id) {
  for (const Store& store : stores)
    if (store.id == id) return store;
  return std::nullopt;
}

std::string StoreNameProblem(const std::vector<Store>& stores, std::string_view name, int except_id) {
  name = platform::TrimBlanks(name);
  if (name.empty()) return std::string(kNameEmpty);
  // Counts characters, not bytes: 30 Chinese characters (90 bytes) pass, 31 do not.
  if (CharacterCount(name) > kMaxStoreNameCharacters) return std::string(kNameTooLong);
  // Line breaks and tabs are below 0x20, while every byte of a multibyte UTF-8 character is 0x80
  // or above.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string(kNameControl);
  // The list file is GBK: a name it cannot hold would come back as another name.
  if (platform::GbkToUtf8(platform::Utf8ToGbk(name)) != name) return std::string(kNameNotGbk);
  // A rename to the store's own name passes because of except_id. AddStore passes 0, which no
  // store has, so any same name is refused.
  if (std::optional<Store> other = FindStoreByName(stores, name); other && other->id != except_id)
    return std::string(kNameTaken);
  return {};
}

StoreEdit AddStore(const appfiles::Folders& folders, std::string_view name) {
  std::vector<Store> stores = ReadStores(folders.settings_folder);
  if (std::string problem = StoreNameProblem(stores, name); !problem.empty()) return Refused(problem);
  const int highest = HighestIdInUse(folders, stores);
  // Checked before adding 1 so the new id cannot overflow.
  if (highest == std::numeric_limits<int>::max()) return Refused(kNoIdLeft);
  const Store store{highest + 1, std::string(platform::TrimBlanks(name))};
  // The folder marks the id as taken even after the store is removed again.
  std::error_code ec;
  std::filesystem::create_directories(StoreFolder(folders.config_root, store.id), ec);
  stores.push_back(store);
  // If the folder could not be made, || stops at ec and the list is never written, so no store is
  // added.
  if (ec || !WriteStores(folders.settings_folder, stores)) return Refused(kListNotWritten);
  return {.ok = true, .store = store, .problem = {}};
}

StoreEdit RenameStore(const appfiles::Folders& folders, int id, std::string_view name) {
  std::vector<Store> stores = ReadStores(folders.settings_folder);
  auto it = std::find_if(stores.begin(), stores.end(), [id](const Store& s) { return s.id == id; });
  if (it == stores.end()) return Refused(kNoSuchStore);
  if (std::string problem = StoreNameProblem(stores, name, id); !problem.empty()) return Refused(problem);
  it->name = std::string(platform::TrimBlanks(name));
  if (!WriteStores(folders.settings_folder, stores)) return Refused(kListNotWritten);
  return {.ok = true, .store = *it, .problem = {}};
}

StoreEdit RemoveStore(const appfiles::Folders& folders, int id) {
  // Checked before reading, so the default store is refused even when the list is unreadable.
  if (id == kDefaultStoreId) return Refused(kDefaultStays);
  std::vector<Store> stores = ReadStores(folders.settings_folder);
  auto it = std::find_if(stores.begin(), stores.end(), [id](const Store& s) { return s.id == id; });
  if (it == stores.end()) return Refused(kNoSuchStore);
  const Store removed = *it;
  stores.erase(it);
  if (!WriteStores(folders.settings_folder, stores)) return Refused(kListNotWritten);
  return {.ok = true, .store = removed, .problem = {}};
}

std::vector<std::filesystem::path> StoreCookieFiles(const std::filesystem::path& config_root,
                                                    const std::filesystem::path& settings_folder) {
  std::vector<std::filesystem::path> files;
  // The default store's cookie path also comes from its id folder, matching FilesOfStore's
  // cookie_file.
  for (const Store& store : ReadStores(settings_folder))
    files.push_back(StoreFolder(config_root, store.id) / platform::ToPath(kStoreCookieFileName));
  return files;
}

}  // namespace qorvalin::sessions
