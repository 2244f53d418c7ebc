/*
 * Turns SIGTERM and SIGINT into a normal quit of the Qt event loop. The handler only writes one
 * byte into one end of a nonblocking socket pair. A socket notifier on the other end, running on
 * the application's thread, empties the socket and calls quit.
 */
#include "gui/common/quit_on_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace qorvalin::gui {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a quit request.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

bool QuitOnTerminationSignals() {
  if (g_pipe[0] >= 0) return true;
  if (QCoreApplication::instance() == nullptr) return false;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return false;
  auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    // Reads until the socket is empty, so several queued signals lead to one quit and old bytes do
    // not wake the notifier again.
    while (::read(g_pipe[1], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace qorvalin::gui
