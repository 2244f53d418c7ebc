#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "appfiles/startup.h"

// The update check of every start: the folders, the update ini for the
// separate updater, the version the maker publishes, and the hand-over to the
// updater when a different version is published.
namespace qorvalin::launcher {

// Windows registered under this class belong to the program family.
inline constexpr std::string_view kUpdateWindowClass = "Mardovex";
// Shown when two or more of those windows are open.
inline constexpr std::string_view kCloseBeforeUpdate = "请关闭软件后再进行更新";
// Shown when the updater is missing or cannot be started; start-up goes on.
inline constexpr std::string_view kUpdaterMissing = "未找到更新程序,请稍后重试";
// The loading window's caption while the published version is fetched.
inline constexpr std::string_view kCheckingForUpdate = "正在检查更新...";
// The whole check, both requests included, never holds start-up longer.
inline constexpr int kUpdateCheckLimitMs = 8000;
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
// nothing. "" without an address, when both fail or when stopped.
std::string FetchVersionFile(std::string_view address, int timeout_seconds, std::stop_token stop = {});

// Starts the updater detached, without arguments. False when it is missing,
// no regular file, not executable for us, or the start failed.
bool StartUpdater(const std::filesystem::path& updater);

enum class UpdateAction {
  Continue,      // the published version is this build's
  NoVersion,     // nothing published could be read (offline, site off, foreign key): start-up goes on
  AskToClose,    // a newer version, but other copies of the program are open
  StartUpdater,  // a newer version: the updater takes over
};

// The decision for a published version and the number of program windows.
UpdateAction DecideUpdate(std::string_view published, std::string_view build_version, int window_count);

struct UpdateCheckOptions {
  appfiles::Folders folders;
  std::filesystem::path program_file;
  std::string file_version;
  std::string icon_address;
  std::string version_address;  // the maker's version file; empty = no request, start-up goes on
  // Each of the two fetches; two of them fit in kUpdateCheckLimitMs.
  int timeout_seconds = kUpdateCheckLimitMs / 2000;
  // Abandons the fetches (the caller's overall limit); the check then counts
  // as nothing published.
  std::stop_token stop = {};
  // Shows the text in a box with an OK button and returns when it is closed.
  std::function<void(const std::string& text)> show_message = {};
  // Starts the updater, true when it runs; StartUpdater when not set.
  std::function<bool(const std::filesystem::path& updater)> start_updater = {};
  // Ends the process at once; std::_Exit(0) when not set.
  std::function<void()> end_process = {};
};

struct UpdateCheckResult {
  std::string published;
  UpdateAction action = UpdateAction::NoVersion;
  bool updater_missing = false;  // StartUpdater was due but the updater did not start
};

// The part of the check that may wait on the network and touches no window:
// the folders, the update ini, the published version and the decision (the
// program windows are counted only when an update is due). Safe on any thread.
UpdateCheckResult CheckPublishedVersion(const UpdateCheckOptions& options);

// Carries out the decision on the window thread: the close request or the
// updater's start, each followed by the end of the process. Returns only when
// start-up goes on: nothing to do, or the updater did not start (the user is
// told and result.updater_missing is set), or a test's end_process returned.
void HandOverUpdate(UpdateCheckResult& result, const UpdateCheckOptions& options);

// Both in a row, on the calling thread.
UpdateCheckResult UpdateCheck(const UpdateCheckOptions& options);

}  // namespace qorvalin::launcher
