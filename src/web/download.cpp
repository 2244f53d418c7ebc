#include "web/download.h"

#include "platform/file_io.h"
#include "web/http_client.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qorvalin::web {
namespace {

namespace fs = std::filesystem;

// The agent the platform's own URL download sends.
constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
  // A fixed name next to the target: a download cut short by a crash is
  // simply overwritten by the next attempt instead of piling up.
  const fs::path part = final_target.parent_path() / ("." + final_target.filename().string() + ".part");

  File file(std::fopen(part.c_str(), "wb"));
  if (!file) return result;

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
  transfer.keep_response_headers = false;
  transfer.stop = options.stop;
  transfer.body_sink = [&](std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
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
  if (complete) {
    complete = std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
  }
  complete = (std::fclose(file.release()) == 0) && complete;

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
