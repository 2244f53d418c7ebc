#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pinduoduo/upload/upload_run.h"

// How `qorvalin upload` shows a run without a window: on standard error a
// progress bar (a terminal) or one line per product (a log), and with --json
// one JSON object per product on standard output.
namespace qorvalin::app {

struct UploadProgressOptions {
  std::FILE* log = stderr;
  std::FILE* json = nullptr;  // one line per product when set
  bool terminal = false;      // a bar redrawn in place instead of lines
  int total = 0;              // products in the run
  // What each line of the log starts with (the local time in a log file); none: nothing.
  std::function<std::string()> line_start = {};
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

// Counts and shows the run's reports; called on the run's thread only.
class UploadProgress final : public pinduoduo::UploadRunObserver {
 public:
  explicit UploadProgress(UploadProgressOptions options);

  void ClearRows() override {}
  void AddRow(int row, std::string_view line) override;
  void SetCell(int row, pinduoduo::ProgressColumn column, std::string_view text) override;
  void SetCountdown(std::string_view) override {}
  void Uploaded(std::string_view) override {}
  void ProductEnded(const pinduoduo::ProductOutcome& outcome) override;
  void Reconciled(int found, const std::vector<std::string>& offered, int undecided) override;
  void Halted(std::string_view reason) override;
  void Finished() override;

  int uploaded() const { return uploaded_; }
  int skipped() const { return skipped_; }
  int failed() const { return failed_; }
  // The run stopped because the store is not logged in (nothing was uploaded).
  bool not_logged_in() const { return not_logged_in_; }
  // The run stopped because the upload memory or the history could not be written.
  bool halted() const { return halted_; }

  // The closing line: counts and the time the run took.
  std::string Summary(bool stopped) const;

 private:
  void DrawBar();
  // A line of its own on the log, the bar (if shown) cleared before and redrawn after.
  void SayLine(const std::string& text);

  UploadProgressOptions options_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_{};
  std::string title_;
  int uploaded_ = 0, skipped_ = 0, failed_ = 0, ended_ = 0;
  bool not_logged_in_ = false;
  bool halted_ = false;
  bool bar_shown_ = false;
};

// The bar's text: "[#####-----] 12/100 成功10 跳过1 失败1 剩余 01:23 标题…".
// `remaining` is negative while no product has ended (no estimate yet).
std::string ProgressBarText(int done, int total, int uploaded, int skipped, int failed,
                            std::chrono::seconds remaining, std::string_view title);

// A product's JSON line (no line end).
std::string ProductJson(const pinduoduo::ProductOutcome& outcome);
// The store lookup's JSON line (no line end).
std::string ReconcileJson(int found, int not_found, int undecided);

}  // namespace qorvalin::app
