#include "gui/common/run_bridge.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <deque>
#include <mutex>

namespace qorvalin::gui {

namespace {

struct Item {
  std::uint64_t run = 0;
  bool ended = false;  // the body has returned: end the run, join its thread
  std::function<void()> report;
};

}  // namespace

// The part the run threads share with the window thread.
struct RunBridge::Context::Shared {
  std::mutex mutex;
  RunBridge* bridge = nullptr;  // nullptr once the bridge is gone
  std::uint64_t accepted = 0;   // the run whose reports are shown (0: none)
  bool wake_pending = false;
  std::deque<Item> queue;
  std::deque<Item> backlog;  // taken, not yet handled (window thread only)

  void Push(Item item) {
    std::lock_guard lock(mutex);
    if (bridge == nullptr) return;
    if (!item.ended && item.run != accepted) return;
    queue.push_back(std::move(item));
    if (wake_pending) return;
    wake_pending = true;
    // The bridge cannot go away meanwhile: its destructor takes this lock first.
    QMetaObject::invokeMethod(bridge, [b = bridge] { b->Drain(); }, Qt::QueuedConnection);
  }
};

void RunBridge::Context::Post(std::function<void()> report) const {
  if (shared_) shared_->Push({.run = run_, .ended = false, .report = std::move(report)});
}

RunBridge::RunBridge(QObject* parent, Options options)
    : QObject(parent), options_(std::move(options)), shared_(std::make_shared<Context::Shared>()) {
  shared_->bridge = this;
}

RunBridge::~RunBridge() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->bridge = nullptr;
    shared_->accepted = 0;
    shared_->queue.clear();
  }
  for (Thread& t : threads_) t.thread.request_stop();
  // The jthreads join as they go: each has been told to stop, and a stopped
  // body returns within a fraction of a second.
  threads_.clear();
}

void RunBridge::Start(Body body, std::function<void()> on_end) {
  if (running_) Stop();
  const std::uint64_t run = ++current_;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->accepted = run;
  }
  running_ = true;
  on_end_ = std::move(on_end);
  Context context;
  context.shared_ = shared_;
  context.run_ = run;
  threads_.push_back({run, std::jthread([context, body = std::move(body)](std::stop_token stop) mutable {
                        context.stop_ = stop;
                        try {
                          body(context);
                        } catch (...) {
                          // An exception leaving a thread would end the program;
                          // the window hears the end below like any other.
                        }
                        context.shared_->Push({.run = context.run_, .ended = true, .report = {}});
                      })});
}

void RunBridge::Stop(LateReports late) {
  for (Thread& t : threads_)
    if (t.run == current_) t.thread.request_stop();
  if (late == LateReports::Drop) {
    std::lock_guard lock(shared_->mutex);
    shared_->accepted = 0;
  }
  EndRun(current_);
}

void RunBridge::EndRun(std::uint64_t run) {
  if (!running_ || run != current_) return;
  running_ = false;
  // Taken out first: the end may start the next run, which sets its own.
  std::function<void()> on_end = std::move(on_end_);
  on_end_ = nullptr;
  if (on_end) on_end();
}

void RunBridge::Joined(std::uint64_t run) {
  std::erase_if(threads_, [run](Thread& t) {
    if (t.run != run) return false;
    t.thread.join();  // its body has returned already
    return true;
  });
}

void RunBridge::Drain() {
  std::deque<Item>& backlog = shared_->backlog;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->wake_pending = false;
    for (Item& item : shared_->queue) backlog.push_back(std::move(item));
    shared_->queue.clear();
  }
  QElapsedTimer budget;
  budget.start();
  std::size_t handled = 0;
  while (!backlog.empty()) {
    // A run that reports faster than the window can show must not hold the
    // window thread: after a slice the rest waits for the next turn.
    if (options_.slice.count() > 0 && (++handled % 64) == 0 && budget.elapsed() >= options_.slice.count()) break;
    Item item = std::move(backlog.front());
    backlog.pop_front();
    if (item.ended) {
      if (options_.after_slice) options_.after_slice();
      EndRun(item.run);
      Joined(item.run);
      continue;
    }
    std::uint64_t accepted;
    {
      std::lock_guard lock(shared_->mutex);
      accepted = shared_->accepted;
    }
    if (item.run == accepted && item.report) item.report();
  }
  if (options_.after_slice) options_.after_slice();
  if (!backlog.empty()) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->wake_pending) {
      shared_->wake_pending = true;
      QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace qorvalin::gui
