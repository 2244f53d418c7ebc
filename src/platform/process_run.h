#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// Starting another program and waiting for it. The program and its arguments
// are always an argument vector: nothing is ever handed to a shell.
namespace qorvalin::platform {

struct RunOptions {
  // Ends the wait early: the program is killed and the call returns.
  std::stop_token stop = {};
  // Working folder of the started program; empty = the caller's.
  std::filesystem::path working_folder = {};
  // When called on the thread of the Qt application object, keep handling that
  // thread's events while waiting (windows stay painted, timers run) but drop
  // every user input event (keys, mouse, wheel, touch, close requests), so
  // windows take no input until the program has ended.
  bool keep_windows_painted = false;
};

enum class RunOutcome {
  Finished,    // the program ran and ended by itself
  NotStarted,  // missing, not executable or refused: nothing ran
  Stopped,     // the stop token fired; the program was killed
};

struct RunResult {
  RunOutcome outcome = RunOutcome::NotStarted;
  int exit_code = -1;  // valid when outcome is Finished and the program exited normally
};

// Starts the program with the arguments and returns once it has ended (or at
// once when it cannot start, or soon after a stop request).
RunResult RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
                     const RunOptions& options = {});

}  // namespace qorvalin::platform
