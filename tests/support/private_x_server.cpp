/*
 * Starts a virtual X server for one test on the first display number, counted from a per-process
 * offset, whose socket file does not yet exist. It records ":n" only once that socket appears. The
 * destructor kills the server if it still runs.
 */
#include "support/private_x_server.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace qorvalin::testing {

PrivateXServer::PrivateXServer(int first_display) {
  if (QProcess::execute("sh", {"-c", "command -v Xvfb >/dev/null"}) != 0) return;
  // The pid offset keeps test programs started with the same first_display apart: pid 1234 with
  // first_display 20 starts at 54 and tries up to 119.
  for (int n = first_display + (::getpid() % 50); n < first_display + 100; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (std::filesystem::exists(socket)) continue;
    server_.start("Xvfb", {QString(":%1").arg(n), "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    if (!server_.waitForStarted()) return;
    // Waits up to 100 × 20 ms, about 2 seconds, for the server's socket to appear.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (std::filesystem::exists(socket)) display_ = ":" + std::to_string(n);
    return;
  }
}

PrivateXServer::~PrivateXServer() {
  if (server_.state() != QProcess::NotRunning) {
    server_.kill();
    server_.waitForFinished();
  }
}

}  // namespace qorvalin::testing
