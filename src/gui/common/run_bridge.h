#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

// The one way a window runs work off its thread. A run's body goes to a thread
// of its own; what it reports is posted to the window thread; the window hears
// the run's end exactly once, however the body leaves (returns, throws, is
// stopped); reports of a run that was stopped or replaced never reach the
// window; and the thread is joined as soon as its body returns, so a window
// left open all day keeps no thread per run.
namespace qorvalin::gui {

class RunBridge : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // Reports are taken in slices of about this long, the rest waiting for the
    // window thread's next turn; zero takes every queued report at once.
    std::chrono::milliseconds slice{8};
    // Called on the window thread after each slice of reports (a list flushes
    // the rows its reports gathered).
    std::function<void()> after_slice = {};
  };

  // What a run's body holds: its stop token and the way to the window thread.
  // Copies are cheap and may outlive the bridge (posts then go nowhere).
  class Context {
   public:
    std::stop_token stop() const { return stop_; }
    // Runs `report` on the window thread, unless the run has been stopped or
    // replaced by then. Safe from any thread.
    void Post(std::function<void()> report) const;

   private:
    friend class RunBridge;
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::uint64_t run_ = 0;
    std::stop_token stop_;
  };

  using Body = std::function<void(const Context&)>;

  explicit RunBridge(QObject* parent, Options options);
  explicit RunBridge(QObject* parent = nullptr) : RunBridge(parent, Options{}) {}
  // Stops every run, drops their reports and joins their threads.
  ~RunBridge() override;

  // Starts `body` on a thread of its own. `on_end` runs on the window thread
  // once, when the run ends (after every report it posted) or when it is
  // stopped. A run still going is stopped first (its end is heard then).
  void Start(Body body, std::function<void()> on_end);

  // What becomes of the reports a stopped run still posts.
  enum class LateReports { Drop, Show };
  // Asks the run to stop and ends it for the window now: `on_end` runs before
  // this returns. With LateReports::Show the run's later reports still reach
  // the window (an answer it was already waiting for) until another run starts.
  void Stop(LateReports late = LateReports::Drop);

  bool Running() const { return running_; }
  // Threads started and not yet joined (stopped runs still finishing included).
  std::size_t LiveThreads() const { return threads_.size(); }

 private:
  struct Thread {
    std::uint64_t run;
    std::jthread thread;
  };

  void Drain();
  void EndRun(std::uint64_t run);
  void Joined(std::uint64_t run);

  Options options_;
  std::shared_ptr<Context::Shared> shared_;
  std::vector<Thread> threads_;
  std::function<void()> on_end_;
  std::uint64_t current_ = 0;
  bool running_ = false;
};

}  // namespace qorvalin::gui
