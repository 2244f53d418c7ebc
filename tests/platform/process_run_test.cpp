/*
 * Checks that RunAndWait starts a program, waits for it and reports how it ended. Each test writes
 * a small shell script into a temporary folder and runs it. The tests cover four things: the exit
 * code is passed back, arguments arrive unchanged, a missing or non-executable file is reported as
 * NotStarted, and a stop request ends a long-running program. A final test checks that the working
 * folder option is applied.
 */
#include "platform/process_run.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <thread>

namespace qorvalin::platform {
namespace {

// The unnamed ofstream is destroyed at the end of its statement, which flushes and closes the
// script before its permissions change and before anything runs it.
std::filesystem::path Script(const QTemporaryDir& dir, const std::string& name, const std::string& body) {
  auto path = std::filesystem::path(dir.path().toStdString()) / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(RunAndWait, WaitsForTheProgramAndPassesArgumentsVerbatim) {
  QTemporaryDir dir;
  auto out = std::filesystem::path(dir.path().toStdString()) / "out.txt";
  // Arguments reach the program as they are: no shell reads them.
  auto program = Script(dir, "tool", "sleep 0.3\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$1\"\nexit 7\n");
  // The script writes each argument followed by '|' into the file named by its first argument. It
  // sleeps 0.3 seconds first, so the file is only complete if RunAndWait really waited for the
  // exit.
  auto result = RunAndWait(program, {out.string(), "a b", "$(touch pwned)", "; rm -rf x", "中文"});
  EXPECT_EQ(result.outcome, RunOutcome::Finished);
  EXPECT_EQ(result.exit_code, 7);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, out.string() + "|a b|$(touch pwned)|; rm -rf x|中文|");
  // If any argument had passed through a shell, "$(touch pwned)" would have created this file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path().toStdString()) / "pwned"));
}

TEST(RunAndWait, MissingOrNotExecutableProgramReturnsAtOnce) {
  QTemporaryDir dir;
  EXPECT_EQ(RunAndWait(std::filesystem::path(dir.path().toStdString()) / "gatekin.exe").outcome,
            RunOutcome::NotStarted);
  auto plain = std::filesystem::path(dir.path().toStdString()) / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  // The file has a valid shebang but no execute bit, so it still must not start.
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(RunAndWait(plain).outcome, RunOutcome::NotStarted);
}

TEST(RunAndWait, StopKillsTheProgramAndReturnsPromptly) {
  QTemporaryDir dir;
  // Using exec replaces the shell with sleep, so stopping the started process ends the sleep
  // itself.
  auto program = Script(dir, "forever", "exec sleep 60\n");
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto begin = std::chrono::steady_clock::now();
  auto result = RunAndWait(program, {}, {.stop = stop.get_token()});
  EXPECT_EQ(result.outcome, RunOutcome::Stopped);
  // The 10-second bound is far below the script's 60-second sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

TEST(RunAndWait, WorkingFolderIsHonoured) {
  QTemporaryDir dir;
  // The script writes to a relative path, so where.txt lands in whatever folder the program was
  // started in.
  auto program = Script(dir, "pwdtool", "pwd > where.txt\n");
  auto sub = std::filesystem::path(dir.path().toStdString()) / "sub";
  std::filesystem::create_directory(sub);
  ASSERT_EQ(RunAndWait(program, {}, {.working_folder = sub}).outcome, RunOutcome::Finished);
  EXPECT_TRUE(std::filesystem::exists(sub / "where.txt"));
}

}  // namespace
}  // namespace qorvalin::platform
