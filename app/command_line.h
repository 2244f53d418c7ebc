#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's commands that need no window: `qorvalin upload`, `qorvalin
// check`, `qorvalin goods`, `--help` and `--version`. Decided from the arguments alone, before
// any application object exists, so they run where there is no display at all.
namespace qorvalin::app {

enum class Command { Windows, Upload, Check, Goods, Help, Version };

// Exit statuses of the commands.
inline constexpr int kExitDone = 0;       // every product uploaded or skipped by a filter; goods written
inline constexpr int kExitFailed = 1;     // a product failed
inline constexpr int kExitRefused = 2;    // not logged in, wrong arguments, nothing to do, store busy
inline constexpr int kExitStopped = 130;  // Ctrl+C or SIGTERM

struct CommandLine {
  Command command = Command::Windows;
  std::optional<std::string> store = {};     // --store NAME
  std::optional<std::string> settings = {};  // --settings FILE (upload, check)
  bool json = false;                         // --json (upload, check)
  bool again = false;                        // --again (upload): send products uploaded before
  std::optional<std::string> csv = {};       // --csv FILE (goods)
  std::vector<std::string> paths = {};       // data files and folders (upload, check)
  std::string problem = {};                  // why the arguments cannot run; "" when they can
};

// The command of the arguments (the first is the program). Without a command
// word or option first, the windows start and their options are theirs.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What `--help` prints.
std::string HelpText();

}  // namespace qorvalin::app
