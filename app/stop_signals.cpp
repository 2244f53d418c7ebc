/*
 * Counts SIGINT and SIGTERM in a lock-free atomic, and the handler decides whether to end the
 * process at once with kExitStopped. RunStoppable switches to the stoppable mode, runs the body on
 * a jthread and polls the count every 50 ms, asking the body to stop the first time it sees a
 * signal. In either mode a second signal ends the process at once.
 */
#include "stop_signals.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>

#include "command_line.h"
#include "command_log.h"

namespace qorvalin::app {
namespace {

// Raised by the handler and read by the watching loop in RunStoppable.
std::atomic<int> received{0};
// Whether the first signal stops the work (true) or ends the program (false).
std::atomic<bool> work_stoppable{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

extern "C" void OnStopSignal(int) {
  const int before = received.fetch_add(1);
  // Once stoppable, the first signal finds before 0 and returns; the second finds 1 and exits.
  if (!work_stoppable.load() || before > 0) std::_Exit(kExitStopped);
}

void Handle(int signal, void (*handler)(int)) {
#ifdef _WIN32
  std::signal(signal, handler);
#else
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
#endif
}

}  // namespace

void InstallStopSignals() {
  Handle(SIGINT, OnStopSignal);
  Handle(SIGTERM, OnStopSignal);
#ifndef _WIN32
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &both, nullptr);
#endif
}

void RestoreDefaultStopSignals() {
  Handle(SIGINT, SIG_DFL);
  Handle(SIGTERM, SIG_DFL);
}

int StopSignalsReceived() { return received.load(); }

void LetStopSignalsStopTheWork() { work_stoppable = true; }

bool RunStoppable(const std::function<void(std::stop_token)>& body) {
  LetStopSignalsStopTheWork();
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::jthread worker([&body, &ended](std::stop_token stop) {
    try {
      body(stop);
      ended.set_value();
    } catch (...) {
      ended.set_exception(std::current_exception());
    }
  });
  bool stopping = false;
  do {
    // The flag keeps the message and request_stop to a single pass.
    if (!stopping && received.load() > 0) {
      stopping = true;
      // On a terminal a progress bar may hold the line: the message takes a line of its own.
      Say(std::string(StandardErrorIsTerminal() ? "\r\x1b[K" : "") + "收到停止信号,正在停止...");
      worker.request_stop();
    }
  } while (end.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  // Rethrows what the body threw; the body has ended, so the jthread's join on return is brief.
  end.get();
  return stopping;
}

}  // namespace qorvalin::app
