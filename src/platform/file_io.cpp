#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>

#include "platform/text_codec.h"

namespace qorvalin::platform {

std::filesystem::path ToPath(std::string_view utf8_path) {
  return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  // A folder opens as a stream on some systems and reports a nonsense size.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(data.data(), size);
    data.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return data;
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, WriteOptions options) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmp_name = "." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "." +
                         std::to_string(counter.fetch_add(1));
  std::filesystem::path tmp = dir / tmp_name;
  mode_t mode = options.owner_only ? 0600 : 0644;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  if (options.owner_only) ::fchmod(fd, 0600);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::optional<std::string> ReadGbkTextFile(const std::filesystem::path& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return GbkToUtf8(*bytes);
}

bool WriteGbkTextFile(const std::filesystem::path& path, std::string_view utf8, WriteOptions options) {
  return WriteWholeFile(path, Utf8ToGbk(utf8), options);
}

}  // namespace qorvalin::platform
