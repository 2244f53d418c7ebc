#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "weidian/weidian_api.h"

// The two workers of the Weidian window: the group refresh, which lists the
// store's picture groups for the group combo, and the clean-up run, which lists
// the first page of pictures and deletes it, pass after pass. Both report to an
// observer on their own thread; the window shows what they report.
namespace qorvalin::weidian {

// The first combo item: every picture of the library.
inline constexpr std::string_view kAllGroups = "全部";

// Captions of the clean-up button and texts of the progress label.
inline constexpr std::string_view kStartCaption = "开始删除";
inline constexpr std::string_view kStopCaption = "停止删除";
inline constexpr std::string_view kProgressIdle = "删除进度.";
inline constexpr std::string_view kDeleteRefused = "删除失败,已停止";
inline constexpr std::string_view kListFailed = "获取图片失败,已停止";
inline constexpr std::string_view kGroupUnusable = "分组编号无效,未删除";
inline constexpr std::string_view kIdsUnusable = "图片编号无效";

// The window's own texts: an edit that names no page, the question before a
// deletion that cannot be undone, and a missing upload tool.
inline constexpr std::string_view kPagesMissing = "请填写要删除的页数";
std::string ConfirmQuestion(long long pages);
inline constexpr std::string_view kUploadToolMissing = "未找到微店上传工具：";

// "清理第 i 页图片中...": the label while pass i runs.
std::string PassLabel(int pass);

// A stopping text with what the answer said, when it said something.
std::string StoppedLabel(std::string_view text, std::string_view message);

// The group id of a combo item: the text after its last "|"; "" for an item
// without one ("全部") or no selection.
std::string GroupIdOfItem(std::string_view item);

// The page count of the edit as a whole number: leading blanks and a sign are
// read, the fraction is cut, a text that does not begin with a number is 0.
long long PageCountOf(std::string_view text);

// The combo item of a group: name|id.
std::string GroupItem(const PictureGroup& group);

class GroupRefreshObserver {
 public:
  virtual ~GroupRefreshObserver() = default;
  // Every combo item, "全部" first; called exactly once, when the refresh ends.
  virtual void GroupsListed(const std::vector<std::string>& items) = 0;
};

struct GroupRefreshOptions {
  WeidianCookie* cookie = nullptr;
  GroupRefreshObserver* observer = nullptr;
  const web::Endpoints* endpoints = nullptr;  // nullptr = the table in force
  std::stop_token stop = {};
};

// The body of the refresh thread: one group request. A failed request lists
// "全部" only.
void GroupRefreshRun(const GroupRefreshOptions& options);

class CleanupObserver {
 public:
  virtual ~CleanupObserver() = default;
  // The progress label's text while the run works.
  virtual void Progress(std::string_view label) = 0;
  // The run has ended (all passes, an empty page, a refusal or a stop): the
  // button goes back to "开始删除" and the label to `label`. Called exactly once.
  virtual void Finished(std::string_view label) = 0;
};

struct CleanupOptions {
  long long pages = 0;       // "编辑框_图片删除页数" as a number (PageCountOf)
  std::string group_item;    // the selected combo item; "" when none
  WeidianCookie* cookie = nullptr;
  CleanupObserver* observer = nullptr;
  const web::Endpoints* endpoints = nullptr;  // nullptr = the table in force
  std::stop_token stop = {};
};

// How a run ended, for the caller and the tests.
struct CleanupReport {
  int passes = 0;          // passes that listed a page
  int deleted = 0;         // pictures in deletions the store accepted
  bool stopped = false;    // a stop was requested
  std::string label;       // the label the run left (what Finished reported)
};

// The body of the clean-up thread: up to `pages` passes of "list page 1, delete
// what it holds". It ends early on an empty page, a failed list, a refused
// delete (the store would list the same page again) and a stop.
CleanupReport PictureCleanupRun(const CleanupOptions& options);

}  // namespace qorvalin::weidian
