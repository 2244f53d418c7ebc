/*
 * Tests RunBridge, which runs a body on a worker thread while the body posts reports to the window
 * thread through Context::Post, and then delivers an end callback there. Each case starts a body,
 * waits with WaitFor or pumps events, and then checks what reached its shared Seen. The checks are
 * that each way of ending is heard once, that worker threads are joined (LiveThreads reaches 0),
 * and that reports from a stopped or replaced run are dropped unless LateReports::Show is passed.
 * They also check that a destroyed bridge delivers nothing, and that slicing hands the window
 * thread back between batches.
 */
#include "gui/common/run_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/wait_for.h"

namespace qorvalin::gui {
namespace {

using namespace std::chrono_literals;

// What the window side saw.
struct Seen {
  // These are changed only by posted lambdas and end callbacks, and read after waiting or pumping
  // events.
  std::vector<std::string> reports;
  int ends = 0;
};

// A body that reports `tag`-1, -2, ... until stopped, or `count` reports then returns.
RunBridge::Body Reporter(std::string tag, int count, std::shared_ptr<Seen> seen, std::atomic<int>* posted = nullptr) {
  // This captures by value, so the body keeps its own tag and Seen. A negative count, such as -1,
  // loops until a stop is requested. The caller must keep `posted` alive while the body runs.
  return [=](const RunBridge::Context& run) {
    for (int i = 1; count < 0 || i <= count; ++i) {
      if (run.stop().stop_requested()) return;
      // The text is built on the worker thread and moved into the lambda, so the delivered report
      // carries its own string.
      run.Post([seen, text = tag + "-" + std::to_string(i)] { seen->reports.push_back(text); });
      if (posted) ++*posted;
      // Spacing the reports lets a stop or a replacement land between two of them.
      std::this_thread::sleep_for(1ms);
    }
  };
}

TEST(RunBridge, EveryWayOutEndsOnceJoinsAndShowsNoStaleReport) {
  enum class Way { Returns, Throws, StoppedMidRun, StoppedShowingLateReports, Replaced };
  for (Way way : {Way::Returns, Way::Throws, Way::StoppedMidRun, Way::StoppedShowingLateReports, Way::Replaced}) {
    // Failures are tagged with the index of the way, for example 3 for StoppedShowingLateReports.
    SCOPED_TRACE(static_cast<int>(way));
    RunBridge bridge;
    auto seen = std::make_shared<Seen>();
    auto second = std::make_shared<Seen>();
    std::atomic<int> posted{0};
    switch (way) {
      case Way::Returns:
        bridge.Start(Reporter("a", 50, seen), [seen] { ++seen->ends; });
        ASSERT_TRUE(test::WaitFor([&] { return seen->ends > 0; }));
        EXPECT_EQ(seen->reports.size(), 50u);  // every report came before the end
        EXPECT_EQ(seen->reports.back(), "a-50");
        break;
      case Way::Throws:
        bridge.Start(
            [](const RunBridge::Context& run) {
              run.Post([] {});
              throw std::runtime_error("bad answer");
            },
            [seen] { ++seen->ends; });
        ASSERT_TRUE(test::WaitFor([&] { return seen->ends > 0; }));
        break;
      case Way::StoppedMidRun:
      case Way::StoppedShowingLateReports: {
        // The body keeps posting after the stop (like a submission that was
        // already waiting for its answer), then returns by itself.
        bridge.Start(
            [&posted, seen](const RunBridge::Context& run) {
              while (!run.stop().stop_requested()) std::this_thread::sleep_for(1ms);
              run.Post([seen] { seen->reports.push_back("late"); });
              ++posted;
            },
            [seen] { ++seen->ends; });
        const bool show = way == Way::StoppedShowingLateReports;
        bridge.Stop(show ? RunBridge::LateReports::Show : RunBridge::LateReports::Drop);
        // Stop delivers the end itself, while the body is still inside its loop.
        EXPECT_EQ(seen->ends, 1);  // heard at once, before Stop returned
        EXPECT_FALSE(bridge.Running());
        // posted == 1 proves the body posted after the stop, and LiveThreads() == 0 proves it was
        // joined. Only then does processEvents decide whether the queued late report shows.
        ASSERT_TRUE(test::WaitFor([&] { return posted == 1 && bridge.LiveThreads() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(seen->reports.size(), show ? 1u : 0u);
        break;
      }
      case Way::Replaced: {
        // The first run floods the queue; the second starts while those
        // reports still wait for the window thread.
        bridge.Start(Reporter("old", -1, seen, &posted), [seen] { ++seen->ends; });
        while (posted < 200) std::this_thread::sleep_for(1ms);
        bridge.Start(Reporter("new", 20, second), [second] { ++second->ends; });
        // Replacing a run ends the old one at once.
        EXPECT_EQ(seen->ends, 1);
        ASSERT_TRUE(test::WaitFor([&] { return second->ends > 0; }));
        // rfind(prefix, 0) == 0 is a prefix test, so any "old-" report that reached `second` fails
        // here.
        for (const std::string& r : second->reports) EXPECT_EQ(r.rfind("new-", 0), 0u) << r;
        EXPECT_EQ(second->reports.size(), 20u);
        break;
      }
    }
    ASSERT_TRUE(test::WaitFor([&] { return bridge.LiveThreads() == 0; }));
    // Pumping several times lets any stray end or report queued before the join surface.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(seen->ends, 1);
    EXPECT_LE(second->ends, 1);
  }
}

TEST(RunBridge, WindowDestroyedMidRunHearsNothingAndLeavesNoThread) {
  auto seen = std::make_shared<Seen>();
  std::atomic<bool> body_returned{false};
  {
    auto bridge = std::make_unique<RunBridge>();
    bridge->Start(
        [&body_returned, seen](const RunBridge::Context& run) {
          while (!run.stop().stop_requested()) {
            run.Post([seen] { seen->reports.push_back("x"); });
            std::this_thread::sleep_for(1ms);
          }
          // This report is posted after the destructor's stop and must never be delivered.
          run.Post([seen] { seen->reports.push_back("after"); });  // goes nowhere
          body_returned = true;
        },
        [seen] { ++seen->ends; });
    std::this_thread::sleep_for(20ms);
  }  // the destructor stops and joins
  EXPECT_TRUE(body_returned);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Destroying the bridge mid-run stops the run without calling its end.
  EXPECT_EQ(seen->ends, 0);
  EXPECT_TRUE(seen->reports.empty());
}

TEST(RunBridge, SlicesHandBackTheWindowThreadAndFlushAfterEach) {
  int flushes = 0;
  // A 1ms slice bounds each turn on the window thread, and after_slice counts the turns.
  RunBridge bridge(nullptr, {.slice = 1ms, .after_slice = [&] { ++flushes; }});
  auto seen = std::make_shared<Seen>();
  std::atomic<bool> done{false};
  bridge.Start(
      [&done, seen](const RunBridge::Context& run) {
        for (int i = 0; i < 20000; ++i)
          run.Post([seen] {
            seen->reports.emplace_back();
            // Each report busy-waits 2us, so 20000 reports need at least 40ms, well over one 1ms
            // slice.
            const auto until = std::chrono::steady_clock::now() + 2us;
            while (std::chrono::steady_clock::now() < until) {
            }
          });
        done = true;
      },
      [seen] { ++seen->ends; });
  ASSERT_TRUE(test::WaitFor([&] { return seen->ends == 1; }, 20000));
  EXPECT_EQ(seen->reports.size(), 20000u);
  EXPECT_GT(flushes, 1);  // more than one turn of the window thread
}

}  // namespace
}  // namespace qorvalin::gui
