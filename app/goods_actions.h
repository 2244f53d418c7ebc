#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "pinduoduo/store/store_actions.h"
#include "sessions/stores.h"

// `qorvalin goods --on-sale|--off-sale|--delete [--store NAME]
// (--ids ID,ID,... | --from-csv FILE) [--json] [--yes]`: the store actions of
// the "商品管理" tab without a window, on the same batch runner.
namespace qorvalin::app {

// What the command takes from the program around it.
struct GoodsActionContext {
  sessions::Store store;       // the store the arguments chose
  sessions::StoreFiles files;  // its files (session, data folder)
  // One line on standard error, the commands' log.
  std::function<void(const std::string&)> say;
  // Runs the body on a thread of its own, stopped by Ctrl+C or SIGTERM; true when stopped.
  std::function<bool(const std::function<void(std::stop_token)>&)> run_stoppable;
};

// The goods of --ids ("12,13, 14"): each one a goods id (digits), or the
// reason the list cannot be used.
struct GoodsList {
  std::vector<pinduoduo::ActionRow> rows;
  std::string problem;  // "" when the list can be used
};
GoodsList GoodsFromIds(std::string_view ids);
// The goods of a CSV file with a "商品id" column (as `qorvalin goods --csv`
// writes it); "标题" and "地址" are read when present. A row without a usable
// id stays in the list and is marked, not sent.
GoodsList GoodsFromCsv(std::string_view csv_text);

// Runs the action; returns the exit status (0 every goods item done, 1 any
// not, 2 bad arguments, no login or a delete not confirmed, 130 stopped). A
// delete without --yes asks on a terminal and refuses when standard input is
// none (a scheduler cannot answer).
int RunGoodsAction(const CommandLine& line, const GoodsActionContext& context);

}  // namespace qorvalin::app
