#include "weidian/picture_cleanup.h"

#include "platform/text_helpers.h"

#include <algorithm>
#include <limits>

namespace qorvalin::weidian {

std::string ConfirmQuestion(long long pages) {
  return "将删除 " + std::to_string(pages) + " 页图片,删除后无法恢复,是否继续?";
}

std::string PassLabel(int pass) { return "清理第 " + std::to_string(pass) + " 页图片中..."; }

std::string StoppedLabel(std::string_view text, std::string_view message) {
  std::string label(text);
  if (!message.empty()) label += "：" + std::string(message);
  return label;
}

std::string GroupIdOfItem(std::string_view item) {
  const std::size_t bar = item.rfind('|');
  if (bar == std::string_view::npos) return {};
  return std::string(item.substr(bar + 1));
}

long long PageCountOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long long value = 0;
  constexpr long long kLimit = std::numeric_limits<int>::max();  // far beyond any library
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(value * 10 + (text[i] - '0'), kLimit);
  return negative ? -value : value;
}

std::string GroupItem(const PictureGroup& group) { return group.name + "|" + group.id; }

void GroupRefreshRun(const GroupRefreshOptions& options) {
  std::vector<std::string> items{std::string(kAllGroups)};
  const std::string answer =
      ListPictureGroups(*options.cookie, {.endpoints = options.endpoints, .stop = options.stop});
  for (const PictureGroup& group : ReadPictureGroups(answer)) items.push_back(GroupItem(group));
  options.observer->GroupsListed(items);
}

namespace {

// One pass: list the first page and delete what it holds. Either the run goes
// on, or it ends with the label to leave ("" after a stop).
struct PassResult {
  bool go_on = false;
  std::string label = {};
};

PassResult RunPass(const CleanupOptions& options, const std::string& group_id, CleanupReport& report) {
  const WeidianRequestOptions request{.endpoints = options.endpoints, .stop = options.stop};
  // Always page 1: what a pass deletes no longer appears, so the first page
  // holds the next pictures.
  const std::string listing = ListPictures(*options.cookie, group_id, 1, request);
  if (options.stop.stop_requested()) return {};
  const auto ids = ReadPictureIds(listing);
  // A failed list looks like an empty library to the loop; the seller is told,
  // since the pictures are still there.
  if (!ids) return {.label = StoppedLabel(kListFailed, AnswerMessage(listing))};
  ++report.passes;
  if (ids->empty()) return {.label = std::string(kProgressIdle)};

  std::size_t usable = 0;
  for (const std::string& id : *ids) usable += platform::IsAllDigits(id) ? 1 : 0;
  // A page of ids no request can carry would be listed again on every pass.
  if (usable == 0) return {.label = StoppedLabel(kDeleteRefused, kIdsUnusable)};

  std::string answer;
  const bool accepted = DeletePictures(*options.cookie, *ids, request, &answer);
  if (options.stop.stop_requested()) return {};
  // A refused delete leaves the page as it was: going on would list and "delete"
  // the same page again and again while the seller believes the library shrinks.
  if (!accepted) return {.label = StoppedLabel(kDeleteRefused, AnswerMessage(answer))};
  report.deleted += static_cast<int>(usable);
  return {.go_on = true};
}

}  // namespace

CleanupReport PictureCleanupRun(const CleanupOptions& options) {
  CleanupReport report;
  report.label = std::string(kProgressIdle);
  const std::string group_id = GroupIdOfItem(options.group_item);
  // A group item whose id cannot go into a request must not fall back to the
  // whole library: that would delete the pictures of every group.
  const bool group_usable = options.group_item.find('|') == std::string::npos || platform::IsAllDigits(group_id);
  if (!group_usable && options.pages > 0) report.label = std::string(kGroupUnusable);

  for (long long pass = 1; group_usable && pass <= options.pages; ++pass) {
    if (options.stop.stop_requested()) break;
    options.observer->Progress(PassLabel(static_cast<int>(pass)));
    PassResult result = RunPass(options, group_id, report);
    if (!result.go_on) {
      if (!result.label.empty()) report.label = std::move(result.label);
      break;
    }
  }
  if (options.stop.stop_requested()) {
    report.stopped = true;
    report.label = std::string(kProgressIdle);
  }
  options.observer->Finished(report.label);
  return report;
}

}  // namespace qorvalin::weidian
