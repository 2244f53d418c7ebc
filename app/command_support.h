#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "appfiles/startup.h"
#include "command_line.h"
#include "pinduoduo/upload/upload_run.h"
#include "sessions/stores.h"

// What the commands without a window share (app/commands.cpp): their message
// lines, the stop by Ctrl+C or SIGTERM, and reading the store, the rules and
// the data files their arguments name.
namespace qorvalin::app {

// A line on standard error.
void Say(const std::string& text);

bool StandardErrorIsTerminal();

// Runs the body on a thread of its own while this thread watches for Ctrl+C
// and SIGTERM, which stop the body through its stop token. True when stopped.
// What the body throws is thrown again here.
bool RunStoppable(const std::function<void(std::stop_token)>& body);

struct ChosenStore {
  sessions::Store store;
  sessions::StoreFiles files;
};

// The store the arguments name (the default store without --store); nothing
// (and why, on standard error) for an unknown name.
std::optional<ChosenStore> ChooseStore(const CommandLine& line, const appfiles::Folders& folders);

// The store's session for runs without a window; "" says so on standard error.
std::string StoreSession(const ChosenStore& chosen);

// The rules of a settings file, or why the file cannot be used.
std::optional<pinduoduo::UploadSettings> ReadRules(const std::filesystem::path& file, bool must_exist);

// The data files the paths name, folders' files in natural name order;
// nothing (and the reason on standard error) when a path does not exist or a
// folder holds no data file.
std::optional<std::vector<std::string>> DataFiles(const std::vector<std::string>& paths);

// What `upload` and `check` work with: the store, the rules (of its window's
// settings file, or --settings; no scheduled start, the paths are whole
// files) and the data files. Nothing when one cannot be used, said on
// standard error (`no_files` for paths that hold no data file).
struct ListingArguments {
  std::optional<ChosenStore> chosen;
  std::filesystem::path settings_file;
  std::optional<pinduoduo::UploadSettings> settings;
  std::optional<std::vector<std::string>> files;
};
std::optional<ListingArguments> ReadListingArguments(const CommandLine& line, const appfiles::Folders& folders,
                                                     std::string_view no_files);

}  // namespace qorvalin::app
