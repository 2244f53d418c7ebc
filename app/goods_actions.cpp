/*
 * Runs one store action (on sale, off sale or delete) over a list of goods taken from --ids or a
 * CSV file, without a window. RunGoodsAction builds the list with GoodsFromIds or GoodsFromCsv,
 * asks before a delete, checks the saved session, then hands the rows to the store action runner
 * on a stoppable thread, with a GoodsLines observer. The runner reports results by row key;
 * GoodsLines turns each result into one log line and, with --json, one JSON line, and after a stop
 * it writes a line for every row left without a result. The exit status follows from the login
 * check, the stop and the totals.
 */
#include "goods_actions.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "history/csv_export.h"
#include "history/upload_history.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/upload_run.h"
#include "platform/file_io.h"
#include "platform/text_helpers.h"
#include "command_log.h"
#include "sessions/cookie_files.h"
#include "sessions/login_checks.h"


namespace qorvalin::app {
namespace {

using pinduoduo::ActionOutcome;
using pinduoduo::ActionRow;
using pinduoduo::StoreAction;

// Any value other than OffSale or Delete maps to OnSale.
StoreAction ActionOf(GoodsAction action) {
  switch (action) {
    case GoodsAction::OffSale: return StoreAction::OffSale;
    case GoodsAction::Delete: return StoreAction::Delete;
    default: return StoreAction::OnSale;
  }
}

std::string_view ActionWord(StoreAction action) {
  switch (action) {
    case StoreAction::OnSale: return "on-sale";
    case StoreAction::OffSale: return "off-sale";
    case StoreAction::Delete: return "delete";
  }
  return "";
}

// The word for the JSON "result" field; "stopped" for unreached goods comes from Unreached, not
// from here.
std::string_view OutcomeWord(ActionOutcome outcome) {
  switch (outcome) {
    case ActionOutcome::Done: return "done";
    case ActionOutcome::Failed: return "failed";
    case ActionOutcome::Unconfirmed: return "unconfirmed";
    case ActionOutcome::NotSent: return "not-sent";
  }
  return "";
}

// A goods item's line: on standard error always, as JSON on standard output with --json.
class GoodsLines final : public pinduoduo::StoreActionObserver {
 public:
  GoodsLines(const std::vector<ActionRow>& rows, StoreAction action, const GoodsActionContext& context, bool json)
      : rows_(rows), action_(action), context_(context), json_(json) {}

  // Keys are the rows' 1-based positions, so key 3 prints rows_[2]. Zero, a key past the list and
  // a key already reported are skipped, so each goods item gets at most one line even if it is
  // reported twice. The mutex serializes concurrent calls with each other and with Unreached.
  void SetResult(const std::vector<std::uint64_t>& keys, ActionOutcome outcome, std::string_view text) override {
    std::lock_guard lock(mutex_);
    for (std::uint64_t key : keys) {
      if (key == 0 || key > rows_.size() || said_.contains(key)) continue;
      said_.insert(key);
      Line(rows_[key - 1], OutcomeWord(outcome), text);
    }
  }
  void ShowRow(std::uint64_t) override {}
  // Progress text goes straight to the log; row display and the end of the run have nothing to
  // print here.
  void Progress(std::string_view text) override { context_.say(std::string(text)); }
  void Finished() override {}

  // Goods a stop left without a result.
  void Unreached() {
    std::lock_guard lock(mutex_);
    // Relies on each row's key matching its position, as GoodsFromIds and GoodsFromCsv number
    // them; the empty text makes Line print 已停止,未发送.
    for (const ActionRow& row : rows_)
      if (!said_.contains(row.key)) Line(row, "stopped", "");
  }

 private:
  void Line(const ActionRow& row, std::string_view result, std::string_view text) {
    // When no goods id can be derived, the log shows the raw id and address cells joined, while
    // the JSON id stays empty.
    const std::string id = pinduoduo::GoodsIdOf(row.id_column, row.address_column);
    const std::string shown = id.empty() ? row.id_column + row.address_column : id;
    context_.say("商品 " + shown + (row.title.empty() ? "" : " " + row.title) + ": " +
                 (text.empty() ? std::string("已停止,未发送") : std::string(text)));
    if (!json_) return;
    nlohmann::ordered_json line;
    line["id"] = id;
    line["title"] = row.title;
    line["action"] = ActionWord(action_);
    line["result"] = result;
    line["status"] = text;
    // One compact line per item (indent -1), with non-ASCII kept as is and invalid UTF-8 replaced
    // instead of throwing; flushed so a reader sees each item as it finishes.
    std::fputs((line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  // References: the rows and the context must outlive this observer, as the locals of
  // RunGoodsAction do.
  const std::vector<ActionRow>& rows_;
  StoreAction action_;
  const GoodsActionContext& context_;
  bool json_;
  std::mutex mutex_;
  // Keys already given a line, shared by SetResult and Unreached.
  std::set<std::uint64_t> said_;
};

// ASCII only: other bytes, such as those of 是, pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

GoodsList GoodsFromIds(std::string_view ids) {
  GoodsList list;
  // Empty pieces are skipped, so "12,,13, " gives two rows; the first piece that is not all digits
  // ends the list with a problem.
  for (const std::string_view piece : platform::SplitText(ids, ",")) {
    const std::string_view id = platform::TrimBlanks(piece);
    if (id.empty()) continue;
    if (!platform::IsAllDigits(id)) {
      list.problem = "不是商品id: " + std::string(id);
      return list;
    }
    // Keys count from 1 in list order, the numbering GoodsLines uses to find a row.
    list.rows.push_back({.key = list.rows.size() + 1, .id_column = std::string(id), .address_column = {}});
  }
  if (list.rows.empty()) list.problem = "--ids 中没有商品id";
  return list;
}

GoodsList GoodsFromCsv(std::string_view csv_text) {
  GoodsList list;
  const std::vector<std::vector<std::string>> lines = history::ParseCsv(csv_text);
  if (lines.empty()) {
    list.problem = "CSV 文件是空的";
    return list;
  }
  std::map<std::string, std::size_t> column;
  // Header cells are trimmed; with a repeated header name, emplace keeps the first column.
  for (std::size_t i = 0; i < lines[0].size(); ++i) column.emplace(std::string(platform::TrimBlanks(lines[0][i])), i);
  if (!column.contains("商品id")) {
    list.problem = "CSV 文件的第一行没有「商品id」列";
    return list;
  }
  // An absent column or a short line gives an empty cell instead of an out-of-range read.
  auto field = [&](const std::vector<std::string>& line, const char* name) -> std::string {
    auto it = column.find(name);
    return it != column.end() && it->second < line.size() ? line[it->second] : std::string();
  };
  // Every line after the header becomes a row, including lines whose id cell is empty.
  for (std::size_t i = 1; i < lines.size(); ++i)
    list.rows.push_back({.key = list.rows.size() + 1,
                         .id_column = field(lines[i], "商品id"),
                         .address_column = field(lines[i], "地址"),
                         .title = field(lines[i], "标题")});
  if (list.rows.empty()) list.problem = "CSV 文件中没有商品";
  return list;
}

int RunGoodsAction(const CommandLine& line, const GoodsActionContext& context) {
  const StoreAction action = ActionOf(line.goods_action);
  GoodsList goods;
  // When --ids is absent, --from-csv must be set: it is dereferenced here.
  if (line.ids) {
    goods = GoodsFromIds(*line.ids);
  } else {
    const std::optional<std::string> text = platform::ReadWholeFile(platform::ToPath(*line.from_csv));
    if (!text) goods.problem = "CSV 文件无法读取: " + *line.from_csv;
    else goods = GoodsFromCsv(*text);
  }
  // A list problem refuses before anything touches the session or the network.
  if (!goods.problem.empty()) {
    context.say("qorvalin: " + goods.problem);
    return kExitRefused;
  }

  if (action == StoreAction::Delete && !line.yes) {
    // Deleted goods cannot be brought back: the seller says so first.
    int count = 0;
    // Counts only rows with a usable goods id, so the number asked about can be smaller than the
    // number of rows in the CSV.
    for (const ActionRow& row : goods.rows) count += !pinduoduo::GoodsIdOf(row.id_column, row.address_column).empty();
    // Without a terminal no answer can come, so the command refuses instead of waiting.
    if (!IsTerminal(stdin)) {
      context.say("删除商品无法恢复: 请加 --yes 确认(标准输入不是终端,无法询问)");
      return kExitRefused;
    }
    context.say("确定删除 " + std::to_string(count) + " 个商品?删除后无法恢复 [y/N]");
    std::string answer;
    std::getline(std::cin, answer);
    // Trimmed and lower-cased, so " Yes" is accepted; an empty line or the end of input cancels.
    answer = Lower(std::string(platform::TrimBlanks(answer)));
    if (answer != "y" && answer != "yes" && answer != "是") {
      context.say("已取消,没有删除任何商品");
      return kExitRefused;
    }
  }

  const std::string cookie = sessions::ReadCookieText(context.files.cookie_file);
  const std::string not_logged_in = std::string(pinduoduo::kStatusNoStore) + " (店铺「" + context.store.name + "」)";
  // An empty session refuses before any request is sent.
  if (cookie.empty()) {
    context.say(not_logged_in);
    return kExitRefused;
  }
  // The same history the store's window writes and shows.
  history::UploadHistory::Options history_options;
  history_options.on_problem = [&context](history::HistoryProblem, const std::string& text) { context.say(text); };
  const std::shared_ptr<history::UploadHistory> history =
      history::UploadHistory::Open(history::UploadHistory::PathIn(context.files.data_folder), history_options);

  GoodsLines lines(goods.rows, action, context, line.json);
  bool logged_in = true;
  pinduoduo::ActionTotals totals;
  const bool stopped = context.run_stoppable([&](std::stop_token stop) {
    // An expired session answers like a store that refuses everything; the
    // account answer tells the two apart before anything is sent.
    logged_in = !pinduoduo::StoreId(sessions::FetchPinduoduoUserInfo(cookie, {.stop = stop})).empty();
    // Not logged in, or a stop during the account check, skips the action run and leaves the
    // totals at their defaults.
    if (!logged_in || stop.stop_requested()) return;
    totals = pinduoduo::StoreActionRun({.action = action,
                                        .cookie = cookie,
                                        .rows = goods.rows,
                                        .observer = &lines,
                                        .stop = stop,
                                        .history = history,
                                        .store = context.store.name});
  });
  // Flushed whatever happened in the run, including a stop or a failed login.
  history->Flush();
  // Checked before the stop, so an account answer without a store id reports not logged in even
  // when a stop also came.
  if (!logged_in) {
    context.say(not_logged_in);
    return kExitRefused;
  }
  // Marks the totals as stopped for the summary and gives the unreached goods their lines.
  if (stopped) {
    totals.stopped = true;
    lines.Unreached();
  }
  context.say(pinduoduo::SummaryText(action, totals));
  if (stopped) return kExitStopped;
  // Done only when no goods item is left not done and at least one was done; a run in which
  // nothing was done returns kExitFailed.
  return totals.NotDone() == 0 && totals.done > 0 ? kExitDone : kExitFailed;
}

}  // namespace qorvalin::app
