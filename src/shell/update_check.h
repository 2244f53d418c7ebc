#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shell/startup.h"

// The update check of every start: the folders, the update ini for the
// separate updater, the version the maker publishes, and the hand-over to the
// updater when a different version is published.
namespace qorvalin::shell {

// Windows registered under this class belong to the program family.
inline constexpr std::string_view kUpdateWindowClass = "Mardovex";
// Shown when two or more of those windows are open.
inline constexpr std::string_view kCloseBeforeUpdate = "请关闭软件后再进行更新";
// The separate updater in ConfigRoot.
inline constexpr std::string_view kUpdaterName = "updrava.exe";
// The update ini in ConfigRoot.
inline constexpr std::string_view kUpdateIniName = "更新配置.ini";

struct UpdateIniValues {
  std::string product_name;   // the edition-1 name for both editions
  std::string program_path;   // the program file, UTF-8
  std::string file_version;   // FileVersion
  std::string icon_address;   // the edition's IconAddress
};

// Writes the four values of ConfigRoot/更新配置.ini, each scrambled with
// UpdateIniKey, keeping every other line of the file. True when all four were written.
bool WriteUpdateIni(const std::filesystem::path& config_root, const UpdateIniValues& values);

// The version inside a version file's text: unscrambled with VersionKey, the
// text between "|Tessaran|" and "&"; "" when the key, the markers or the
// text do not fit.
std::string PublishedVersion(std::string_view version_file_body);

// The version file's body: HttpFetch, and HttpObjectFetch when that gave
// nothing. "" without an address or when both fail.
std::string FetchVersionFile(std::string_view address, int timeout_seconds);

enum class UpdateAction {
  Continue,      // the published version is this build's
  NoVersion,     // nothing published could be read (offline, site off, foreign key): start-up goes on
  AskToClose,    // a newer version, but other copies of the program are open
  StartUpdater,  // a newer version: the updater takes over
};

// The decision for a published version and the number of program windows.
UpdateAction DecideUpdate(std::string_view published, std::string_view build_version, int window_count);

struct UpdateCheckOptions {
  Folders folders;
  std::filesystem::path program_file;
  std::string file_version;
  std::string icon_address;
  std::string version_address;  // the maker's version file; empty = no request, start-up goes on
  int timeout_seconds = 10;     // each phase of each of the two fetches
  // Shows the text in a box with an OK button and returns when it is closed.
  std::function<void(const std::string& text)> show_message = {};
  // Starts the updater; platform::OpenWithShell when not set.
  std::function<void(const std::filesystem::path& updater)> start_updater = {};
  // Ends the process at once; std::_Exit(0) when not set.
  std::function<void()> end_process = {};
};

struct UpdateCheckResult {
  std::string published;
  UpdateAction action = UpdateAction::NoVersion;
};

// Runs the check. Returns only when start-up goes on (Continue or NoVersion);
// for the other two actions it ends the process through end_process (and
// returns should that not end it, as a test's replacement does).
UpdateCheckResult UpdateCheck(const UpdateCheckOptions& options);

}  // namespace qorvalin::shell
