#pragma once

#include <cstdio>

#include <chrono>
#include <string>
#include <string_view>

// What the commands without a window write on standard error. On a terminal
// the lines are for the person watching; anywhere else (a scheduler's log
// file, a pipe) every line starts with the local date and time, so a log
// appended night after night says when each line was written.
namespace qorvalin::app {

// Whether standard error is a terminal.
// Whether a standard stream is a terminal (a person watching) or a file or pipe.
bool IsTerminal(std::FILE* stream);
bool StandardErrorIsTerminal();

// Decides once, at the start of a command, whether lines carry the time
// (StandardErrorIsTerminal() decides by default).
void SetLogTimes(bool on);

// "2026-12-14 02:30:01": the local date and time of `at`.
std::string LocalTimeText(std::chrono::system_clock::time_point at);

// What every line starts with: "2026-12-14 02:30:01 " when lines carry the
// time, "" otherwise.
std::string LogLineStart();

// Writes the text on standard error, each of its lines started as above.
void Say(std::string_view text);

// Qt's own warnings go the same way (with the time in a log), never as lines
// of a form of their own.
void SayQtMessages();

}  // namespace qorvalin::app
