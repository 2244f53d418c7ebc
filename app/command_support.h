#pragma once

// What the commands without a window share: the store the arguments name,
// its session, the rules of a settings file and the data files of the paths.
// Messages go to standard error through command_log.h; the stop signals are
// watched through stop_signals.h.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appfiles/startup.h"
#include "command_line.h"
#include "command_log.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/upload_run.h"
#include "sessions/stores.h"
#include "stop_signals.h"

namespace qorvalin::app {

struct ChosenStore {
  sessions::Store store;
  sessions::StoreFiles files;
};

// The store the arguments name (the default store without --store); nothing,
// and why on standard error, when there is none.
std::optional<ChosenStore> ChooseStore(const CommandLine& line, const appfiles::Folders& folders);

// The store's session for runs without a window; "" says so on standard error.
std::string StoreSession(const ChosenStore& chosen);

// The rules of a settings file, or why the file cannot be used.
std::optional<pinduoduo::UploadSettings> ReadRules(const std::filesystem::path& file, bool must_exist);

// The data files the paths name, folders' files in natural name order;
// nothing (and the reason on standard error) when a path does not exist or a
// folder holds no data file. A file that cannot be a pending-list line (a line
// break in its name) or is no regular file is left out and named in `refused`.
std::optional<std::vector<std::string>> DataFiles(const std::vector<std::string>& paths,
                                                  std::vector<pinduoduo::RefusedDataFile>& refused);

// What upload and check both read first: the store, its rules (from its own
// settings file or --settings; no scheduled start, no custom titles) and the
// data files. Nothing, and why on standard error, when one of them cannot be
// had; `no_files` is said when the paths hold no data file. Files left out
// are named on standard error.
struct ListingArguments {
  std::optional<ChosenStore> chosen;
  std::filesystem::path settings_file;
  std::optional<pinduoduo::UploadSettings> settings;
  std::optional<std::vector<std::string>> files;
  std::vector<pinduoduo::RefusedDataFile> refused;
};
std::optional<ListingArguments> ReadListingArguments(const CommandLine& line, const appfiles::Folders& folders,
                                                     std::string_view no_files);

}  // namespace qorvalin::app
