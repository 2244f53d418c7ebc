/*
 * Drives whole picture-cleanup and group-refresh runs against the shared sandbox store, then
 * checks what the store holds afterwards, which requests reached it and what the observer was
 * told. Each run takes a page count read from text, a group item and the shared cookie. It lists
 * one page, deletes the ids found there and reports one progress label per pass, ending with a
 * single finished label. Recorder collects the callbacks, which may arrive from a worker thread.
 * The fixture resets the store to 380 pictures before every test, so counts such as 250 and 130
 * hold at each test's start.
 */
#include "weidian/picture_cleanup.h"

#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "weidian/weidian_fixture.h"

namespace qorvalin::weidian {
namespace {

using namespace std::chrono_literals;
using testing::FaultKind;

// Keeps what the run reported; `on_progress` lets a test act in the middle.
class Recorder : public CleanupObserver, public GroupRefreshObserver {
 public:
  // The hook is copied under the lock but called after it is released, so a hook may call labels()
  // or request a stop; calling it while holding the non-recursive mutex would deadlock. The hook
  // receives the 1-based number of labels seen so far.
  void Progress(std::string_view label) override {
    std::function<void(int)> hook;
    int count = 0;
    {
      std::lock_guard lock(mutex_);
      labels_.emplace_back(label);
      count = static_cast<int>(labels_.size());
      hook = on_progress;
    }
    if (hook) hook(count);
  }
  void Finished(std::string_view label) override {
    std::lock_guard lock(mutex_);
    finished_.emplace_back(label);
  }
  void GroupsListed(const std::vector<std::string>& items) override {
    std::lock_guard lock(mutex_);
    groups_.push_back(items);
  }

  // Each getter returns a copy taken under the lock, so a test can read while a run on another
  // thread still appends.
  std::vector<std::string> labels() const { std::lock_guard lock(mutex_); return labels_; }
  std::vector<std::string> finished() const { std::lock_guard lock(mutex_); return finished_; }
  std::vector<std::vector<std::string>> groups() const { std::lock_guard lock(mutex_); return groups_; }

  // Set before a run starts; Progress reads it under the mutex.
  std::function<void(int)> on_progress;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
  std::vector<std::string> finished_;
  std::vector<std::vector<std::string>> groups_;
};

class PictureCleanup : public WeidianSandboxTest {
 protected:
  // The page count goes through PageCountOf, so text such as "abc" yields no passes at all.
  CleanupReport Run(std::string_view pages, std::string group_item, std::stop_token stop = {}) {
    return PictureCleanupRun({.pages = PageCountOf(pages),
                              .group_item = std::move(group_item),
                              .cookie = &cookie_,
                              .observer = &recorder_,
                              .stop = stop});
  }

  WeidianCookie cookie_{"seller=abc"};
  Recorder recorder_;
};

// The group id is the text after the last bar, and it is empty when there is no bar or nothing
// follows it. Page counts read a leading number, skipping a leading space and ignoring trailing
// text or a fraction ("2.9" gives 2), and a value past the int range is clamped to 2147483647.
TEST(WeidianCleanupTexts, GroupIdAndPageCountAreReadFromTheControls) {
  const std::pair<const char*, const char*> items[] = {
      {"A|B|42", "42"}, {"主图|101", "101"}, {"全部", ""}, {"", ""}, {"坏|", ""}};
  for (auto [item, id] : items) EXPECT_EQ(GroupIdOfItem(item), id) << item;

  const std::pair<const char*, long long> counts[] = {
      {"100", 100}, {"abc", 0}, {"-3", -3}, {" 12页", 12}, {"2.9", 2}, {"", 0}, {"99999999999999999999", 2147483647}};
  for (auto [text, n] : counts) EXPECT_EQ(PageCountOf(text), n) << text;

  EXPECT_EQ(PassLabel(7), "清理第 7 页图片中...");
  EXPECT_EQ(GroupItem({.name = "A|B", .id = "42"}), "A|B|42");
}

// Group 101 holds 250 pictures and a group page has 20, so 13 lists find pictures (12 full pages
// and one of 10) and a 14th finds none, giving 14 passes and 13 deletes. Group 102's 130 stay.
TEST_F(PictureCleanup, AGroupOf250IsEmptiedTwentyAtATime) {
  CleanupReport report = Run("100", "主图|101");
  EXPECT_EQ(testing::WeidianPictureCount(101), 0);
  EXPECT_EQ(testing::WeidianPictureCount(102), 130);
  EXPECT_EQ(report.deleted, 250);
  EXPECT_EQ(report.passes, 14);  // 13 pages with pictures, then the empty one

  auto lists = RequestsTo(kImagesPath);
  ASSERT_EQ(lists.size(), 14u);
  // Every list asks for page 1, because the pictures of the page before have been deleted by then.
  for (const auto& r : lists)
    EXPECT_EQ(r.body, "param=%7B%22groupId%22%3A101%2C%22currentPage%22%3A1%2C%22pageSize%22%3A20%7D");
  EXPECT_EQ(RequestsTo(kDeletePath).size(), 13u);
  EXPECT_EQ(testing::WeidianDeletedIds().size(), 250u);

  auto labels = recorder_.labels();
  ASSERT_EQ(labels.size(), 14u);
  EXPECT_EQ(labels.front(), "清理第 1 页图片中...");
  EXPECT_EQ(labels.back(), "清理第 14 页图片中...");
  EXPECT_EQ(recorder_.finished(), std::vector<std::string>{"删除进度."});
}

// With no group a page holds 100 pictures, so 2 passes delete 200 of the 380, leaving 180. The run
// stops at the page count even though pictures remain.
TEST_F(PictureCleanup, AllGroupsAsksForAHundredWithoutAGroupAndStopsAfterNPasses) {
  CleanupReport report = Run("2", "全部");
  EXPECT_EQ(report.deleted, 200);
  EXPECT_EQ(testing::WeidianPictureCount(), 180);
  auto lists = RequestsTo(kImagesPath);
  ASSERT_EQ(lists.size(), 2u);
  for (const auto& r : lists) EXPECT_EQ(r.body, "param=%7B%22currentPage%22%3A1%2C%22pageSize%22%3A100%7D");
  EXPECT_EQ(RequestsTo(kDeletePath).size(), 2u);

  // No selection reads as "全部" too.
  sandbox_->ClearLog();
  Run("1", "");
  EXPECT_EQ(RequestsTo(kImagesPath).at(0).body, "param=%7B%22currentPage%22%3A1%2C%22pageSize%22%3A100%7D");
}

TEST_F(PictureCleanup, TheGroupIdIsTheTextAfterTheLastBar) {
  // A group name containing a bar must not confuse the parse; only the text after the last bar,
  // 42, names the group, so group 7 keeps its 5.
  testing::SetWeidianLibrary({{.id = 42, .name = "A|B", .pictures = 5}, {.id = 7, .name = "B", .pictures = 5}});
  Run("1", "A|B|42");
  EXPECT_EQ(testing::WeidianPictureCount(42), 0);
  EXPECT_EQ(testing::WeidianPictureCount(7), 5);
  EXPECT_NE(RequestsTo(kImagesPath).at(0).body.find("groupId%22%3A42%2C"), std::string::npos);
}

TEST_F(PictureCleanup, NoPassesSendNothing) {
  // A count of zero or below, from "0", "-3" or unreadable text, sends nothing and shows no pass
  // label, yet Finished is still called once.
  for (const char* pages : {"0", "abc", "-3", ""}) {
    sandbox_->ClearLog();
    Recorder recorder;
    PictureCleanupRun({.pages = PageCountOf(pages), .group_item = "全部", .cookie = &cookie_, .observer = &recorder});
    EXPECT_TRUE(sandbox_->Requests().empty()) << pages;
    EXPECT_TRUE(recorder.labels().empty()) << pages;
    EXPECT_EQ(recorder.finished(), std::vector<std::string>{"删除进度."}) << pages;
  }
  EXPECT_EQ(testing::WeidianPictureCount(), 380);
}

// The first list comes back empty, so the run ends after that single request without a delete.
TEST_F(PictureCleanup, AnEmptyLibraryEndsAfterOneListRequest) {
  testing::SetWeidianLibrary({{.id = 101, .name = "主图", .pictures = 0}});
  CleanupReport report = Run("100", "全部");
  EXPECT_EQ(sandbox_->Requests().size(), 1u);
  EXPECT_EQ(RequestsTo(kImagesPath).size(), 1u);
  EXPECT_EQ(report.label, "删除进度.");
  EXPECT_EQ(recorder_.finished(), std::vector<std::string>{"删除进度."});
}

TEST_F(PictureCleanup, ARefusedDeleteStopsTheRunWithItsText) {
  struct Case {
    std::string_view answer;
    const char* label;
  };
  // When the store's refusal carries a message, it is appended to the label; a silent refusal or a
  // non-JSON answer gives the bare label. Nothing is deleted in any case.
  const Case cases[] = {
      {testing::kWeidianDeleteRefused, "删除失败,已停止：图片正在被商品使用,无法删除"},
      {testing::kWeidianDeleteRefusedSilently, "删除失败,已停止"},
      {"<html>502</html>", "删除失败,已停止"},
  };
  // The store, the log and the scripted answer are reset on each round so that every case starts
  // from 380 pictures.
  for (const auto& c : cases) {
    testing::ResetWeidian();
    sandbox_->ClearLog();
    Recorder recorder;
    testing::ScriptWeidianDeleteAnswers({std::string(c.answer)});
    CleanupReport report = PictureCleanupRun(
        {.pages = 100, .group_item = "主图|101", .cookie = &cookie_, .observer = &recorder});
    EXPECT_EQ(RequestsTo(kImagesPath).size(), 1u) << c.label;
    EXPECT_EQ(RequestsTo(kDeletePath).size(), 1u) << c.label;
    EXPECT_EQ(report.deleted, 0) << c.label;
    EXPECT_EQ(report.label, c.label);
    EXPECT_EQ(recorder.finished(), std::vector<std::string>{c.label});
    EXPECT_EQ(testing::WeidianPictureCount(), 380) << c.label;
  }
}

TEST_F(PictureCleanup, AFailedListEndsTheRunAndSaysSo) {
  struct Case {
    std::function<void()> arrange;
    const char* label;
  };
  // A non-JSON answer, "images" that is not an array, a login demand and a connection reset all
  // end the run before any delete, and only the login case adds the store's description to the
  // label.
  const Case cases[] = {
      {[] { testing::SetWeidianListAnswer("<html>busy</html>"); }, "获取图片失败,已停止"},
      {[] { testing::SetWeidianListAnswer(R"({"status":{"code":0},"result":{"images":{"id":1}}})"); },
       "获取图片失败,已停止"},
      {[] { testing::RequireWeidianLogin(true); }, "获取图片失败,已停止：请重新登录"},
      {[this] { sandbox_->AddFault({.kind = FaultKind::ResetBeforeAnswer, .path_pattern = ".*listImages.*"}); },
       "获取图片失败,已停止"},
  };
  for (const auto& c : cases) {
    testing::ResetWeidian();
    sandbox_->ClearFaults();
    sandbox_->ClearLog();
    c.arrange();
    CleanupReport report = Run("5", "全部");
    EXPECT_EQ(report.label, c.label);
    EXPECT_EQ(report.passes, 0) << c.label;
    EXPECT_TRUE(RequestsTo(kDeletePath).empty()) << c.label;
  }
}

TEST_F(PictureCleanup, UnusableIdsNeverWidenOrBreakARequest) {
  // A group item whose id is no number must not turn into "every group".
  Recorder recorder;
  // The id after the last bar contains JSON punctuation; the run refuses it before sending
  // anything rather than falling back to every group.
  CleanupReport report =
      PictureCleanupRun({.pages = 5, .group_item = "坏|1,\"x\":2", .cookie = &cookie_, .observer = &recorder});
  EXPECT_TRUE(sandbox_->Requests().empty());
  EXPECT_EQ(report.label, "分组编号无效,未删除");
  EXPECT_EQ(testing::WeidianPictureCount(), 380);

  // A page of ids no request can carry is not listed again and again.
  testing::SetWeidianListAnswer(R"({"status":{"code":0},"result":{"images":[{"id":"a1"},{"id":1.5}]}})");
  report = Run("5", "全部");
  EXPECT_EQ(report.label, "删除失败,已停止：图片编号无效");
  EXPECT_EQ(RequestsTo(kImagesPath).size(), 1u);
  EXPECT_TRUE(RequestsTo(kDeletePath).empty());

  // Ids given as texts, as long as they are numbers, are deleted.
  testing::SetWeidianListAnswer("");
  testing::SetWeidianIdsAsText(true);
  sandbox_->ClearLog();
  // Ids given as numeric text are deleted: one pass of 20 in group 102 leaves 110.
  report = Run("1", "详情图|102");
  EXPECT_EQ(report.deleted, 20);
  EXPECT_EQ(testing::WeidianPictureCount(102), 110);
}

TEST_F(PictureCleanup, AStopBetweenPassesEndsTheRun) {
  std::stop_source stop;
  // The hook fires on the third pass's label, and the run checks the stop before listing again, so
  // only 2 lists happen and 250 - 40 = 210 pictures remain.
  recorder_.on_progress = [&](int pass) {
    if (pass == 3) stop.request_stop();
  };
  CleanupReport report = Run("100", "主图|101", stop.get_token());
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(report.passes, 2);
  EXPECT_EQ(RequestsTo(kImagesPath).size(), 2u);
  EXPECT_EQ(testing::WeidianPictureCount(101), 210);
  EXPECT_EQ(recorder_.finished(), std::vector<std::string>{"删除进度."});
}

TEST_F(PictureCleanup, AStopEndsTheRunWhileTheServerHangs) {
  // One round hangs the list request and the other the delete request, so that a stop is shown to
  // cut short either request while it is in flight.
  for (const char* path : {".*listImages.*", ".*deleteImages.*"}) {
    sandbox_->ClearFaults();
    sandbox_->ClearLog();
    Recorder recorder;
    sandbox_->AddFault({.kind = FaultKind::Delay, .path_pattern = path, .delay = 60s});
    std::stop_source stop;
    std::promise<CleanupReport> done;
    auto finished = done.get_future();
    std::jthread run([&] {
      done.set_value(PictureCleanupRun(
          {.pages = 3, .group_item = "全部", .cookie = &cookie_, .observer = &recorder, .stop = stop.get_token()}));
    });
    // Wait until the hanging request has reached the server.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls the log until the last request's path matches the hanging pattern, so the stop arrives
    // while that request waits and not before it is sent.
    while (sandbox_->Requests().empty() || !std::regex_match(sandbox_->Requests().back().path, std::regex(path))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << path;
      std::this_thread::sleep_for(10ms);
    }
    stop.request_stop();
    // Far below the server's delay and the request's own time limit.
    ASSERT_EQ(finished.wait_for(15s), std::future_status::ready) << path;
    CleanupReport report = finished.get();
    EXPECT_TRUE(report.stopped) << path;
    EXPECT_EQ(report.label, "删除进度.") << path;
    EXPECT_EQ(recorder.finished(), std::vector<std::string>{"删除进度."}) << path;
  }
}

// The list always begins with the all-groups item, followed by "name|id" for each group; an answer
// that cannot be read leaves only that first item.
TEST_F(PictureCleanup, GroupRefreshListsAllThenNameBarId) {
  GroupRefreshRun({.cookie = &cookie_, .observer = &recorder_});
  testing::SetWeidianGroupsAnswer("not json");
  GroupRefreshRun({.cookie = &cookie_, .observer = &recorder_});
  const std::vector<std::vector<std::string>> expected{{"全部", "主图|101", "详情图|102"}, {"全部"}};
  EXPECT_EQ(recorder_.groups(), expected);
  auto requests = RequestsTo(kGroupsPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "param=%7B%7D");
}

// Five cleanup passes make 5 lists and 5 deletes, and five refreshes add 5 group lists, so there
// are 15 requests. Of the 14 after the first, at least 13 must carry the visits cookie, which
// allows for one request sent before the first answer's cookie was merged. 250 - 5 × 20 leaves 150
// in group 101.
TEST_F(PictureCleanup, RefreshAndCleanUpShareOneCookie) {
  // Both workers at once: every request after the first answer carries a visits
  // cookie, and the shared text ends with the latest one.
  Recorder refresh_recorder;
  std::jthread cleanup([&] { Run("5", "主图|101"); });
  std::jthread refresh([&] {
    for (int i = 0; i < 5; ++i) GroupRefreshRun({.cookie = &cookie_, .observer = &refresh_recorder});
  });
  cleanup.join();
  refresh.join();
  const auto requests = sandbox_->Requests();
  ASSERT_EQ(requests.size(), 15u);
  int visits_seen = 0;
  for (std::size_t k = 1; k < requests.size(); ++k) {
    if (requests[k].Header("Cookie").find("wd_visits=") != std::string::npos) ++visits_seen;
  }
  EXPECT_GE(visits_seen, 13);
  EXPECT_NE(cookie_.Text().find("seller=abc"), std::string::npos);
  EXPECT_NE(cookie_.Text().find("wd_visits="), std::string::npos);
  EXPECT_EQ(testing::WeidianPictureCount(101), 150);
}

}  // namespace
}  // namespace qorvalin::weidian
