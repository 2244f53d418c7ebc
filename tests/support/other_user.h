#pragma once

// A process of another local user, for tests of what that user can do to
// the program's local channels. Only a test running as root can make one
// (tests run as root in CI); elsewhere Nobody() is empty and such tests skip.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace qorvalin::testing {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The unprivileged user "nobody", when this process may act as it.
std::optional<OtherUser> Nobody();

// A child process that runs `body` as `user` and ends with its result. The
// test program has threads, so `body` may only make plain system calls
// (socket, bind, read, write, ...): no allocation, no locks, no Qt. Whatever
// it writes to report() reaches the parent's Reported().
class OtherUserProcess {
 public:
  using Body = std::function<int(int report_fd)>;
  OtherUserProcess(const OtherUser& user, const Body& body);
  ~OtherUserProcess();  // ends the child if it still runs
  OtherUserProcess(const OtherUserProcess&) = delete;
  OtherUserProcess& operator=(const OtherUserProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Everything the child reported so far (waits up to wait_ms for more).
  std::string Reported(int wait_ms = 0);
  // Ends the child (if it still runs) and returns its exit code, -1 if killed.
  int End();
  // Waits for the child to end by itself and returns its exit code.
  int Wait();

 private:
  pid_t pid_ = -1;
  int report_fd_ = -1;
  std::string reported_;
};

}  // namespace qorvalin::testing
