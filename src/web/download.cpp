#include "web/download.h"

#include "platform/file_io.h"
#include "platform/program_file.h"
#include "web/http_client.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvalin::web {
namespace {

namespace fs = std::filesystem;

// The agent the platform's own URL download sends.
constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// An open file descriptor, closed once.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  bool Close() {
    if (fd < 0) return true;
    const bool ok = ::close(fd) == 0;
    fd = -1;
    return ok;
  }
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string RandomLetters(int count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::uniform_int_distribution<int> pick(0, sizeof(kLetters) - 2);
  std::string out;
  for (int i = 0; i < count; ++i) out += kLetters[pick(seed)];
  return out;
}

// A new part file next to the target, created here and now: O_EXCL fails on
// any name that exists, a planted link included, so the body can only ever
// land in a file this call made. The mode follows the umask like any file.
Fd CreatePartFile(const fs::path& target, fs::path& part) {
  Fd file;
  for (int attempt = 0; attempt < 20 && file.fd < 0; ++attempt) {
    part = target.parent_path() / ("." + target.filename().string() + "." + RandomLetters(8) + ".part");
    file.fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.fd < 0 && errno != EEXIST) break;
  }
  return file;
}

// Part files a crash left behind for this target. One still written to by a
// download of another copy of the program is younger than any download may
// run, so it stays.
void RemoveStaleParts(const fs::path& target, int total_timeout_seconds) {
  const std::string prefix = "." + target.filename().string() + ".";
  std::error_code ec;
  for (auto it = fs::directory_iterator(target.parent_path(), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".part")) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    if (::time(nullptr) - info.st_mtime <= total_timeout_seconds) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);  // a link goes, never what it points at
  }
}

// The last path segment of the address, without query or fragment.
std::string LastSegment(std::string_view address) {
  std::size_t end = address.find_first_of("?#");
  if (end != std::string_view::npos) address = address.substr(0, end);
  std::size_t slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

fs::path DefaultTarget(std::string_view address) {
  const std::string name = LastSegment(address);
  if (name.empty() || name == "." || name.find("..") != std::string::npos ||
      name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
    return {};
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return program.parent_path() / platform::ToPath(name);
}

}  // namespace

DownloadResult DownloadToFile(std::string_view address, const fs::path& target, const DownloadOptions& options) {
  // One download at a time, as the loading window shows one bar.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);

  DownloadResult result;
  const fs::path final_target = target.empty() ? DefaultTarget(address) : target;
  if (final_target.empty() || !final_target.has_filename()) return result;
  const int total_seconds = options.total_timeout_seconds > 0 ? options.total_timeout_seconds : 600;
  RemoveStaleParts(final_target, total_seconds);
  fs::path part;
  Fd file = CreatePartFile(final_target, part);
  if (file.fd < 0) return result;

  int last_permille = -1;
  auto report = [&](int permille) {
    // libcurl calls back many times a second; the window only needs changes.
    if (permille == last_permille || !options.progress) return;
    last_permille = permille;
    options.progress(permille);
  };
  report(0);

  bool write_failed = false;
  long long written = 0;
  detail::Transfer transfer;
  transfer.url = std::string(address);
  transfer.user_agent = std::string(kAgent);
  transfer.timeouts = PhaseTimeouts(static_cast<long>(options.timeout_seconds > 0 ? options.timeout_seconds : 30) * 1000);
  transfer.timeouts.total_ms = static_cast<long>(total_seconds) * 1000;
  transfer.max_body_bytes = options.max_bytes > 0 ? options.max_bytes : 0;
  transfer.keep_response_headers = false;
  transfer.stop = options.stop;
  transfer.body_sink = [&](std::string_view bytes) {
    if (!WriteAll(file.fd, bytes)) {
      write_failed = true;  // disk full or gone: the transfer is aborted
      return false;
    }
    written += static_cast<long long>(bytes.size());
    return true;
  };
  transfer.on_progress = [&](long long now, long long total) {
    report(total > 0 ? static_cast<int>(std::min<long long>(1000, now * 1000 / total)) : 0);
  };

  detail::TransferResult answer = detail::RunTransfer(transfer);
  result.status = static_cast<int>(answer.status);

  bool complete = answer.completed && answer.status >= 200 && answer.status < 300 && !write_failed;
  if (complete) complete = platform::SetModeByContent(file.fd) && ::fsync(file.fd) == 0;
  complete = file.Close() && complete;

  std::error_code ec;
  if (complete) {
    fs::rename(part, final_target, ec);
    complete = !ec;
  }
  if (!complete) {
    fs::remove(part, ec);
    return result;
  }
  result.ok = true;
  result.bytes = written;
  return result;
}

}  // namespace qorvalin::web
