#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

// A real HTTP proxy (tinyproxy) on a free 127.0.0.1 port, with a config file
// of its own in a temp folder (the system service is never used), optionally
// asking for Basic credentials. Stopped when the object goes.
namespace qorvalin::testing {

class LoopbackProxy {
 public:
  explicit LoopbackProxy(const std::string& user = {}, const std::string& password = {});
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // False when tinyproxy is not installed or did not start listening.
  bool running() const { return running_; }
  int port() const { return port_; }
  // "127.0.0.1:port"
  std::string HostPort() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace qorvalin::testing
