/*
 * Runs the check command. It reads the same store, rules and data files an upload would, checks
 * every product with one shared listing checker inside a stoppable run, and prints one line per
 * product on standard output. Results reach InOrder through the run's on_row callback, possibly
 * out of order; InOrder holds them under a mutex and prints a row only once every earlier row is
 * settled. CheckLineText and CheckLineJson shape those lines. Afterwards RunCheck tallies the
 * verdicts of the returned rows into a summary on standard error and chooses the exit status.
 */
#include "check_command.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "command_support.h"
#include "history/upload_history.h"
#include "pinduoduo/upload/listing_check_run.h"
#include "pinduoduo/upload/processing_settings.h"
#include "platform/text_helpers.h"

namespace qorvalin::app {
namespace {

namespace fs = std::filesystem;
using pinduoduo::CheckVerdict;
using pinduoduo::ProductCheck;

// An empty value prints as "-", so no tab-separated field is ever blank.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

nlohmann::ordered_json Range(const pinduoduo::PriceRange& range) {
  // No low price means no price at all: JSON gets [] rather than ["", ""]; otherwise it gets the
  // pair [low, high].
  if (range.low.empty()) return nlohmann::ordered_json::array();
  return {range.low, range.high};
}

// Writes the rows in list order as soon as each is settled.
class InOrder {
 public:
  explicit InOrder(bool json) : json_(json) {}

  // Rows number from 1 and are stored at index row - 1, with the buffer growing when needed; then
  // every settled row from next_ on is printed. Example: rows 2 and 3 arrive settled first and
  // wait; when row 1 arrives settled, rows 1 to 3 print and next_ becomes 3.
  void Row(const ProductCheck& row) {
    std::lock_guard lock(mutex_);
    const std::size_t index = static_cast<std::size_t>(row.row) - 1;
    if (rows_.size() <= index) rows_.resize(index + 1);
    rows_[index] = row;
    while (next_ < rows_.size() && rows_[next_].settled) {
      const std::string text = json_ ? CheckLineJson(rows_[next_]) : CheckLineText(rows_[next_]);
      std::fputs((text + "\n").c_str(), stdout);
      ++next_;
    }
    std::fflush(stdout);
  }

 private:
  const bool json_;
  std::mutex mutex_;
  std::vector<ProductCheck> rows_;
  std::size_t next_ = 0;
};

}  // namespace

std::string CheckLineText(const ProductCheck& row) {
  std::string verdict(pinduoduo::VerdictText(row.verdict));
  if (!row.reason.empty()) verdict += ": " + row.reason;
  // Tabs and line ends of the data would split the line's fields.
  const auto field = [](std::string text) {
    for (char& c : text)
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
  };
  // The fields are row, verdict, title, group price, single price, stock and SKU count, then the
  // three picture counts sharing one field, and last the data file.
  return std::to_string(row.row) + "\t" + field(verdict) + "\t" + field(OrDash(row.title)) + "\t拼团价 " +
         OrDash(row.group_price.Text()) + "\t单买价 " + OrDash(row.single_price.Text()) + "\t库存 " +
         OrDash(row.stock) + "\tSKU " + std::to_string(row.skus) + "\t主图 " + std::to_string(row.main_pictures) +
         " 详情图 " + std::to_string(row.detail_pictures) + " 颜色图 " + std::to_string(row.colour_pictures) + "\t" +
         field(row.line);
}

std::string CheckLineJson(const ProductCheck& row) {
  nlohmann::ordered_json line;
  line["row"] = row.row;
  line["file"] = row.line;
  line["verdict"] = pinduoduo::VerdictName(row.verdict);
  line["reason"] = row.reason;
  line["title"] = row.title;
  line["group_price"] = Range(row.group_price);
  line["single_price"] = Range(row.single_price);
  line["stock"] = row.stock;
  line["skus"] = row.skus;
  line["main_pictures"] = row.main_pictures;
  line["detail_pictures"] = row.detail_pictures;
  line["colour_pictures"] = row.colour_pictures;
  line["main_picture"] = row.main_picture;
  // Output is compact and on one line; invalid UTF-8 in the data is replaced instead of making
  // dump throw.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int RunCheck(const CommandLine& line, const appfiles::Folders& folders) {
  // The store, rules and files `qorvalin upload` would use, read the same way.
  std::optional<ListingArguments> arguments = ReadListingArguments(line, folders, "没有可检查的数据文件");
  if (!arguments) return kExitRefused;
  const auto& [chosen, settings_file, settings, files, left_out] = *arguments;
  // A frame or logo file that cannot be used keeps the upload from starting at all.
  const std::string processing = pinduoduo::PrepareRunProcessing(pinduoduo::ReadPictureProcessingKinds(settings_file),
                                                                 settings->processing)
                                     .problem;
  // A processing problem is only reported: the check still runs, and the exit status becomes 1
  // below.
  if (!processing.empty()) Say(processing + ",上传不会开始");
  // The store's history, read only: a store without one has uploaded nothing.
  std::shared_ptr<history::UploadHistory> history;
  const fs::path history_file = history::UploadHistory::PathIn(chosen->files.data_folder);
  std::error_code ec;
  // When exists fails it returns false, so history stays null, the same as for a store without
  // history.
  if (fs::exists(history_file, ec)) history = history::UploadHistory::Open(history_file);

  Say("店铺「" + chosen->store.name + "」: 检查 " + std::to_string(files->size()) + " 个数据文件");
  const auto started = std::chrono::steady_clock::now();
  auto checker = std::make_shared<const pinduoduo::ListingChecker>(pinduoduo::CheckSetup{
      .settings = *settings,
      .config_root = folders.config_root,
      .data_folder = chosen->files.data_folder,
      .history = history,
  });
  InOrder out(line.json);
  std::vector<ProductCheck> rows;
  // RunStoppable returns true when a stop signal ended the run.
  const bool stopped = RunStoppable([&](std::stop_token stop) {
    rows = pinduoduo::RunListingCheck(
        {.lines = *files, .checker = checker, .on_row = [&out](const ProductCheck& row) { out.Row(row); }, .stop = stop});
  });

  // Each verdict's numeric value indexes its counter, and the summary lists every verdict with its
  // count, zeros included.
  std::array<int, pinduoduo::kCheckVerdictCount> counts{};
  for (const ProductCheck& row : rows) ++counts[static_cast<std::size_t>(row.verdict)];
  std::string summary = stopped ? "已停止" : "检查完成";
  for (int v = 0; v < pinduoduo::kCheckVerdictCount; ++v)
    summary += std::string(v == 0 ? ": " : ", ") + std::string(pinduoduo::VerdictText(static_cast<CheckVerdict>(v))) +
               " " + std::to_string(counts[static_cast<std::size_t>(v)]);
  // Elapsed milliseconds are shown as seconds, so 1500 ms becomes 1.5.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  Say(summary + ", 共 " + std::to_string(files->size()) + " 个, 用时 " +
      pinduoduo::FormatNumber(static_cast<double>(took.count()) / 1000.0) + "秒");
  if (stopped) return kExitStopped;
  // Exit 1 when any product cannot be sent, picture processing would stop the upload, or a data
  // file was left out; otherwise exit 0.
  const bool refused = counts[static_cast<std::size_t>(CheckVerdict::CannotSend)] > 0 || !processing.empty() || !left_out.empty();
  return refused ? kExitFailed : kExitDone;
}

}  // namespace qorvalin::app
