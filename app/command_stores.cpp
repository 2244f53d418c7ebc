/*
 * Helpers the windowless commands share for the store list: the list file is read only when
 * Readable allows it, and StoreNamed picks a store by name, or the default store by its id.
 */
#include "command_stores.h"

#include "command_log.h"
#include "platform/file_io.h"

namespace qorvalin::app {

bool Readable(std::string_view what, const std::filesystem::path& path) {
  const std::string why = platform::UnreadableBecause(path);
  if (why.empty()) return true;
  Say(std::string(what) + "无法读取: " + path.string() + " (" + why + ")");
  return false;
}

std::optional<std::vector<sessions::Store>> StoreList(const appfiles::Folders& folders) {
  if (!Readable("店铺列表", sessions::StoreListPath(folders.settings_folder))) return std::nullopt;
  return sessions::ReadStores(folders.settings_folder);
}

std::optional<sessions::Store> StoreNamed(const std::vector<sessions::Store>& stores,
                                           const std::optional<std::string>& name) {
  // Without a name, the default store is found by its id rather than by any name.
  std::optional<sessions::Store> store =
      name ? sessions::FindStoreByName(stores, *name) : sessions::FindStoreById(stores, sessions::kDefaultStoreId);
  if (!store) {
    std::string known;
    // On failure every known name is listed, comma-separated, so the command can be run again with
    // one of them.
    for (const sessions::Store& s : stores) known += (known.empty() ? "" : ", ") + s.name;
    Say("没有名为「" + name.value_or("") + "」的店铺(已有: " + known + ")");
  }
  return store;
}

}  // namespace qorvalin::app
