#pragma once

#include <functional>
#include <stop_token>

// Ctrl+C (SIGINT) and SIGTERM for the commands without a window. The program
// installs the handler before anything else runs (app/main.cpp), so a signal
// at any moment of a command, even in its first milliseconds, ends it with
// the command's status for a stop (130), never with the default death (143).
// Until a command's work can be stopped the way the stop button stops a run,
// a signal ends the program at once (nothing is half done then); from then on
// the first signal stops the work and a second ends the program at once.
namespace qorvalin::app {

// Installs the handler and unblocks the two signals (a signal that came while
// they were blocked by whoever started us arrives now).
void InstallStopSignals();

// The windows' program: the default handling again (the launcher has none of
// its own).
void RestoreDefaultStopSignals();

// How many stop signals came so far.
int StopSignalsReceived();

// Runs the body on a thread of its own while this thread watches for the
// signals, which stop the body through its stop token; from here on the first
// signal no longer ends the program at once. True when stopped. What the body
// throws is thrown again here, so the command fails with it (it never reads as
// work that went well).
bool RunStoppable(const std::function<void(std::stop_token)>& body);

// From here on the first signal asks the work to stop instead of ending the
// program at once: a command calls it before it starts what must not be cut
// off (RunStoppable does too).
void LetStopSignalsStopTheWork();

}  // namespace qorvalin::app
