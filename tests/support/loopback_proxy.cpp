/*
 * Starts a private HTTP proxy process for one test on a loopback port. The constructor finds the
 * proxy executable in a few fixed folders, makes a temp folder, picks a free port, writes a config
 * into the folder (with Basic credentials when a user is given), spawns the proxy with that config
 * and polls the port until it accepts. Any failing step leaves running() false. The destructor
 * ends whatever process was spawned and removes whatever folder was made.
 */
#include "support/loopback_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace qorvalin::testing {
namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back before the
// socket is closed; 0 means binding or reading failed, and the constructor then gives up.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The first executable found wins; an empty path means none of the folders has one, and the
// constructor then returns with running() false.
std::filesystem::path FindTinyproxy() {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    std::filesystem::path candidate = std::filesystem::path(dir) / "tinyproxy";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

LoopbackProxy::LoopbackProxy(const std::string& user, const std::string& password) {
  std::filesystem::path program = FindTinyproxy();
  if (program.empty()) return;
  std::string templ = (std::filesystem::temp_directory_path() / "qv-proxy-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so templ holds the created folder's name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return;
  folder_ = templ;
  port_ = FreeLoopbackPort();
  if (port_ == 0) return;

  std::filesystem::path config = folder_ / "tinyproxy.conf";
  {
    std::ofstream out(config);
    out << "Port " << port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 20\n"
        << "MaxClients 20\n"
        << "Allow 127.0.0.1\n"
        << "LogLevel Critical\n"
        << "LogFile \"" << (folder_ / "tinyproxy.log").string() << "\"\n"
        << "DisableViaHeader Yes\n";
    // The user and password are written as given, separated by one space.
    if (!user.empty()) out << "BasicAuth " << user << " " << password << "\n";
  }
  // The config may hold the password, so only the owner may read or write it.
  std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::vector<std::string> args = {program.string(), "-d", "-c", config.string()};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive until posix_spawn has run.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  // Up to 250 tries 20 ms apart, about 5 seconds, stopping at the first accepted connect.
  for (int i = 0; i < 250 && !running_; ++i) {
    running_ = Accepts(port_);
    if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LoopbackProxy::~LoopbackProxy() {
  // SIGTERM is followed by a blocking waitpid, so the child is reaped before its folder (config
  // and log) is removed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string LoopbackProxy::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace qorvalin::testing
