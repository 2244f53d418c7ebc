#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's commands that need no window: `qorvalin upload`, `qorvalin
// check`, `qorvalin goods`, `qorvalin status`, `--help` and `--version`. Decided from the
// arguments alone, before any application object exists, so they run where
// there is no display at all.
namespace qorvalin::app {

enum class Command { Windows, Upload, Check, Goods, Status, Help, Version };

// What `goods` does to the store's goods instead of listing them.
enum class GoodsAction { None, OnSale, OffSale, Delete };

// Exit statuses of the commands.
inline constexpr int kExitDone = 0;       // every product uploaded or skipped by a filter; goods written
inline constexpr int kExitFailed = 1;     // a product failed
inline constexpr int kExitRefused = 2;    // not logged in, wrong arguments, nothing to do, store busy, no display
inline constexpr int kExitStopped = 130;  // Ctrl+C or SIGTERM

struct CommandLine {
  Command command = Command::Windows;
  std::optional<std::string> store = {};     // --store NAME (upload, goods, status, the windows)
  std::optional<std::string> settings = {};  // --settings FILE (upload, check)
  bool json = false;                         // --json (upload, check)
  bool again = false;                        // --again (upload): send products uploaded before
  std::optional<std::string> csv = {};       // --csv FILE (goods)
  GoodsAction goods_action = GoodsAction::None;  // --on-sale, --off-sale, --delete (goods)
  std::optional<std::string> ids = {};       // --ids ID,ID,... (a goods action)
  std::optional<std::string> from_csv = {};  // --from-csv FILE (a goods action)
  bool yes = false;                          // --yes (goods --delete)
  std::vector<std::string> paths = {};       // data files and folders (upload, check)
  std::string problem = {};                  // why the arguments cannot run; "" when they can
};

// The command of the arguments (the first is the program). Without a command
// word the windows start: then only their own options (--pinduoduo,
// --weidian, --store NAME) and Qt's (-platform NAME, -session ID, ...) may
// follow. An unknown word or option is a problem of the line, whichever
// command it names.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What `--help` prints.
std::string HelpText();
// Its first lines: how the program is called (printed with a problem).
std::string UsageText();

}  // namespace qorvalin::app
