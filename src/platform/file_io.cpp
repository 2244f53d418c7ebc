#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <vector>

#include "platform/text_codec.h"

namespace qorvalin::platform {

std::filesystem::path ToPath(std::string_view utf8_path) {
  return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading without ever waiting: O_NONBLOCK keeps the
// open of a FIFO without a writer from blocking, and fstat on the descriptor
// (not the name, which could change meanwhile) refuses whatever is no regular
// file before a byte is read. -1 and the reason when it cannot be had.
int OpenRegularFile(const std::filesystem::path& path, struct stat& info, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ENOENT || errno == ENOTDIR ? "不存在"
          : errno == EACCES                  ? "没有读取权限"
                                             : std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = S_ISDIR(info.st_mode) ? "是文件夹" : "不是普通文件";
    ::close(fd);
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* why,
                                         std::uintmax_t max_bytes) {
  std::string reason;
  std::string* problem = why != nullptr ? why : &reason;
  problem->clear();
  struct stat info {};
  const Descriptor file{OpenRegularFile(path, info, *problem)};
  if (file.fd < 0) return std::nullopt;
  const auto too_big = [&] {
    *problem = "超过 " + std::to_string(max_bytes) + " 字节";
    return std::nullopt;
  };
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return too_big();
  // Up to the end, whatever the size said: a file that grew meanwhile is read
  // whole (or refused past the limit), never cut.
  std::string data;
  data.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) data.resize(data.size() * 2);
    const ssize_t n = ::read(file.fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      *problem = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > max_bytes) return too_big();
  }
  data.resize(got);
  return data;
}

std::string UnreadableBecause(const std::filesystem::path& path) {
  std::string why;
  struct stat info {};
  const Descriptor file{OpenRegularFile(path, info, why)};
  return why == "不存在" ? std::string() : why;
}

namespace {

// A temporary file next to `path`, created under a name nobody can guess and
// only if nothing (a planted link included) already has that name, so the
// write can never land in a file someone else chose.
struct TempFile {
  int fd = -1;
  std::filesystem::path path;
};

// ".<name>.tmp" and this many letters or digits.
constexpr std::string_view kTempMarker = ".tmp";
constexpr int kTempLetters = 12;

bool IsTemporaryName(std::string_view name) {
  const std::size_t fixed = kTempMarker.size() + kTempLetters;
  if (name.size() < 2 + fixed || name[0] != '.') return false;
  if (name.substr(name.size() - fixed, kTempMarker.size()) != kTempMarker) return false;
  for (char c : name.substr(name.size() - kTempLetters))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

TempFile CreateUniqueTemp(const std::filesystem::path& target, mode_t mode) {
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + target.filename().string() + std::string(kTempMarker);
    for (int i = 0; i < kTempLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::filesystem::path tmp = dir / name;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return {fd, tmp};
    if (errno != EEXIST && errno != EINTR) break;
  }
  return {};
}

bool WriteAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes, closes and renames the temporary file over the target; removes it
// when anything before failed (`ok` false) or this fails.
bool Commit(TempFile& tmp, const std::filesystem::path& target, bool ok) {
  if (ok && ::fsync(tmp.fd) != 0) ok = false;
  if (::close(tmp.fd) != 0) ok = false;
  if (ok && ::rename(tmp.path.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.path.c_str());
  return ok;
}

}  // namespace

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, WriteOptions options) {
  TempFile tmp = CreateUniqueTemp(path, options.owner_only ? 0600 : 0644);
  if (tmp.fd < 0) return false;
  return Commit(tmp, path, WriteAll(tmp.fd, bytes.data(), bytes.size()));
}

bool CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  TempFile tmp = CreateUniqueTemp(target, 0644);
  if (tmp.fd < 0) return false;
  std::vector<char> chunk(1 << 20);
  bool ok = true;
  while (ok && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    ok = WriteAll(tmp.fd, chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) ok = false;
  return Commit(tmp, target, ok);
}

int RemoveStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds older_than) {
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (!IsTemporaryName(it->path().filename().string())) continue;
    // Only a file this user's write made: never a link (nor what it points
    // at), a folder or another user's file.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
    if (now - info.st_mtime <= older_than.count()) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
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
