#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appfiles/startup.h"
#include "sessions/stores.h"

// What the commands without a window share about stores and the files they
// read. Each says what is wrong on standard error itself.
namespace qorvalin::app {

// False (and "<what>无法读取: <path> (<why>)" said) when the file exists but
// cannot be read as a regular file: a FIFO or a device would hang the
// command, a folder means nothing. A missing file is fine: the callers'
// defaults apply.
bool Readable(std::string_view what, const std::filesystem::path& path);

// The store list; nothing when its file cannot be read.
std::optional<std::vector<sessions::Store>> StoreList(const appfiles::Folders& folders);

// The store named so, or the default store without a name; nothing (with the
// names there are) when the list has none of that name.
std::optional<sessions::Store> StoreNamed(const std::vector<sessions::Store>& stores,
                                           const std::optional<std::string>& name);

}  // namespace qorvalin::app
