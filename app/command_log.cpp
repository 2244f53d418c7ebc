/*
 * Sends the windowless commands' messages to standard error, with one fputs per Say call, and
 * prefixes each line with the local time when lines carry the time. That choice is held in
 * log_times: SetLogTimes sets it; otherwise the first LogLineStart decides from whether standard
 * error is a terminal. Qt's messages are routed through Say as well.
 */
#include "command_log.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qorvalin::app {
namespace {

// -1: not decided yet (the terminal test decides).
std::atomic<int> log_times{-1};

void QtMessage(QtMsgType, const QMessageLogContext&, const QString& message) { Say(message.toStdString()); }

}  // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

bool StandardErrorIsTerminal() { return IsTerminal(stderr); }

void SetLogTimes(bool on) { log_times = on ? 1 : 0; }

std::string LocalTimeText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::string LogLineStart() {
  // Only the first undecided call tests the terminal, and its answer then holds for the rest of
  // the process.
  if (log_times.load() < 0) SetLogTimes(!StandardErrorIsTerminal());
  return log_times.load() == 1 ? LocalTimeText(std::chrono::system_clock::now()) + " " : std::string();
}

void Say(std::string_view text) {
  const std::string start = LogLineStart();
  std::string lines;
  std::size_t from = 0;
  // Every line of the text gets the prefix: "a\nb" gives two lines, a final line end adds no empty
  // line, and an empty text still writes one line end.
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    if (end == text.size() && from == end && from != 0) break;  // a text that ends with its line end
    lines += start;
    lines += text.substr(from, end - from);
    lines += '\n';
    from = end + 1;
  }
  // One write per call: lines of two threads never interleave inside a line.
  std::fputs(lines.c_str(), stderr);
  std::fflush(stderr);
}

void SayQtMessages() { qInstallMessageHandler(QtMessage); }

}  // namespace qorvalin::app
