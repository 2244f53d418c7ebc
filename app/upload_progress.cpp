#include "upload_progress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace qorvalin::app {
namespace {

using pinduoduo::ProductResult;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kBarWidth = 20;
constexpr std::size_t kTitleColumns = 24;
// A bar redrawn more often than this only flickers.
constexpr milliseconds kRedrawEvery{100};

std::string_view ResultWord(ProductResult result) {
  switch (result) {
    case ProductResult::Uploaded: return "uploaded";
    case ProductResult::Filtered: return "skipped";
    case ProductResult::Unreadable:
    case ProductResult::Failed: return "failed";
    case ProductResult::Unconfirmed: return "unconfirmed";
    case ProductResult::Stopped: return "stopped";
  }
  return "failed";
}

std::string Clock(seconds time) {
  const long long s = time.count();
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
  return text;
}

std::string SecondsText(milliseconds elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(elapsed.count()) / 1000.0);
  return text;
}

// The start of a UTF-8 text that fills at most `columns` terminal columns
// (East Asian characters take two), with "…" when it was cut.
std::string Columns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t width = lead < 0xE0 ? 1 : 2;
    if (used + width > columns) return std::string(text.substr(0, i)) + "…";
    used += width;
    i += length;
  }
  return std::string(text);
}

}  // namespace

std::string ProgressBarText(int done, int total, int uploaded, int skipped, int failed, seconds remaining,
                            std::string_view title) {
  const int filled = total > 0 ? std::clamp(done * kBarWidth / total, 0, kBarWidth) : 0;
  std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
  text += std::to_string(done) + "/" + std::to_string(total);
  text += " 成功" + std::to_string(uploaded) + " 跳过" + std::to_string(skipped) + " 失败" + std::to_string(failed);
  text += " 剩余 " + (remaining.count() < 0 ? std::string("--:--") : Clock(remaining));
  if (!title.empty()) text += " " + Columns(title, kTitleColumns);
  return text;
}

std::string ProductJson(const pinduoduo::ProductOutcome& outcome) {
  nlohmann::ordered_json line;
  line["row"] = outcome.row;
  line["file"] = outcome.line;
  line["title"] = outcome.title;
  line["price"] = outcome.price;
  line["result"] = ResultWord(outcome.result);
  line["status"] = outcome.status;
  line["goods_id"] = outcome.goods_id;
  line["goods_address"] = outcome.goods_address;
  line["elapsed"] = static_cast<double>(outcome.elapsed.count()) / 1000.0;
  // A file name need not be UTF-8; such bytes become U+FFFD rather than a failure.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ReconcileJson(int found, int not_found, int undecided) {
  nlohmann::ordered_json counts;
  counts["found"] = found;
  counts["not_found"] = not_found;
  counts["undecided"] = undecided;
  nlohmann::ordered_json line;
  line["reconcile"] = std::move(counts);
  return line.dump();
}

UploadProgress::UploadProgress(UploadProgressOptions options)
    : options_(std::move(options)), started_(options_.clock()) {}

void UploadProgress::AddRow(int, std::string_view) {
  // The bar shows the product once its title is read.
  title_.clear();
}

void UploadProgress::SetCell(int, pinduoduo::ProgressColumn column, std::string_view text) {
  if (column == pinduoduo::ProgressColumn::Title) {
    title_ = text;
    if (options_.terminal) DrawBar();
  }
  // The run's answer to an account without a store id: nothing is uploaded.
  if (column == pinduoduo::ProgressColumn::Status && text == pinduoduo::kStatusNoStore) not_logged_in_ = true;
}

void UploadProgress::ProductEnded(const pinduoduo::ProductOutcome& outcome) {
  ++ended_;
  switch (outcome.result) {
    case ProductResult::Uploaded: ++uploaded_; break;
    case ProductResult::Filtered: ++skipped_; break;
    case ProductResult::Unreadable:
    case ProductResult::Failed:
    // Not known to be made: the run did not succeed for it (exit status 1).
    case ProductResult::Unconfirmed: ++failed_; break;
    case ProductResult::Stopped: break;
  }
  // The upload history writes each product's record from this same report
  // once it lands; the command line's records are the lines below.
  if (options_.json != nullptr) {
    // On a terminal both go to the same screen: the bar leaves its line to
    // the JSON line and is drawn again below it.
    if (options_.terminal && bar_shown_) {
      std::fputs("\r\x1b[K", options_.log);
      std::fflush(options_.log);
    }
    std::fputs((ProductJson(outcome) + "\n").c_str(), options_.json);
    std::fflush(options_.json);
  }
  if (options_.terminal) {
    drawn_ = {};  // an end is always shown
    DrawBar();
    return;
  }
  std::string line = "[" + std::to_string(outcome.row) + "/" + std::to_string(options_.total) + "] " + outcome.status;
  if (!outcome.title.empty()) line += " | " + outcome.title;
  if (outcome.result == ProductResult::Uploaded) line += " | " + outcome.goods_id;
  line += " | " + SecondsText(outcome.elapsed) + "秒 | " + outcome.line;
  // One product, one line of the log: an answer shown whole (a gateway's
  // page) or a title may hold line breaks.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  line = (options_.line_start ? options_.line_start() : std::string()) + line + "\n";
  std::fputs(line.c_str(), options_.log);
  std::fflush(options_.log);
}

void UploadProgress::Reconciled(int found, const std::vector<std::string>& offered, int undecided) {
  const int not_found = static_cast<int>(offered.size());
  if (options_.json != nullptr) {
    std::fputs((ReconcileJson(found, not_found, undecided) + "\n").c_str(), options_.json);
    std::fflush(options_.json);
  }
  std::string text = "店铺核对上次结果未知的商品: 已在店铺中 " + std::to_string(found) + " 个, 店铺中没有 " +
                     std::to_string(not_found) + " 个(可重新上传)";
  if (undecided > 0) text += ", 暂时无法确定 " + std::to_string(undecided) + " 个(确定之前不会再次提交)";
  SayLine(text);
}

void UploadProgress::Halted(std::string_view reason) {
  halted_ = true;
  SayLine(std::string(reason));
}

void UploadProgress::SayLine(const std::string& text) {
  if (bar_shown_) std::fputs("\r\x1b[K", options_.log);
  std::fputs((text + "\n").c_str(), options_.log);
  if (bar_shown_) {
    drawn_ = {};
    DrawBar();
  }
  std::fflush(options_.log);
}

void UploadProgress::Finished() {
  if (bar_shown_) {
    std::fputs("\n", options_.log);
    std::fflush(options_.log);
  }
}

void UploadProgress::DrawBar() {
  const auto now = options_.clock();
  if (drawn_ != std::chrono::steady_clock::time_point{} && now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  seconds remaining(-1);
  if (ended_ > 0) {
    const auto per_product = (now - started_) / ended_;
    remaining = duration_cast<seconds>(per_product * std::max(0, options_.total - ended_));
  }
  const std::string text = ProgressBarText(ended_, options_.total, uploaded_, skipped_, failed_, remaining, title_);
  // Back to the line's start, the bar, and the rest of the old line cleared.
  std::fputs(("\r" + text + "\x1b[K").c_str(), options_.log);
  std::fflush(options_.log);
  bar_shown_ = true;
}

std::string UploadProgress::Summary(bool stopped) const {
  const auto took = duration_cast<milliseconds>(options_.clock() - started_);
  return std::string(stopped ? "已停止" : "完成") + ": 成功 " + std::to_string(uploaded_) + ", 跳过 " +
         std::to_string(skipped_) + ", 失败 " + std::to_string(failed_) + ", 共 " + std::to_string(options_.total) +
         " 个, 用时 " + SecondsText(took) + "秒";
}

}  // namespace qorvalin::app
