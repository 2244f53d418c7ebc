/*
 * Runs a callback in a forked child under another user's ids, with a close-on-exec pipe carrying
 * what the child writes back to the parent. Nobody() gives ids only when running as root and a
 * non-root "nobody" exists. The parent collects reports with Reported() and reaps the child with
 * Wait() or End(); both set pid_ to -1, so the destructor's End() does nothing for a child already
 * reaped.
 */
#include "support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qorvalin::testing {

std::optional<OtherUser> Nobody() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

OtherUserProcess::OtherUserProcess(const OtherUser& user, const Body& body) {
  int pipe_fds[2];
  // When the pipe cannot be made, pid_ stays -1 and started() is false.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    // Supplementary groups are dropped and the gid set before setuid, since after setuid the
    // process may no longer change them; exit code 125 reports that the switch failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(125);
    ::_exit(body(pipe_fds[1]));
  }
  ::close(pipe_fds[1]);
  report_fd_ = pipe_fds[0];
}

OtherUserProcess::~OtherUserProcess() {
  End();
  if (report_fd_ >= 0) ::close(report_fd_);
}

std::string OtherUserProcess::Reported(int wait_ms) {
  pollfd p{report_fd_, POLLIN, 0};
  // After the first read, wait_ms becomes 0, so later polls only drain what has already arrived;
  // reported_ keeps growing, so every call returns all reports so far.
  while (report_fd_ >= 0 && ::poll(&p, 1, wait_ms) > 0) {
    char buffer[256];
    const ssize_t n = ::read(report_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    reported_.append(buffer, static_cast<std::size_t>(n));
    wait_ms = 0;
  }
  return reported_;
}

int OtherUserProcess::End() {
  if (pid_ <= 0) return -1;
  int status = 0;
  // WNOHANG returning 0 means the child still runs, so it is killed and then reaped; a child that
  // already ended is reaped by this first call.
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OtherUserProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qorvalin::testing
