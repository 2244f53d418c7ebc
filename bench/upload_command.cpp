// `qorvalin upload` of 100 collected products (3 main, 1 colour and 3 detail
// pictures each, hosted by the sandbox marketplace) against the sandbox on
// loopback, the built program started as a child process without a display:
// time per product (to set beside bench_pinduoduo_window's
// BM_WindowRunLatency/0, the same run through the window), time from the start
// of the process to its first request, and the process's peak memory.
// Aims: per product within 10 % of the window's run, first request under
// 300 ms, peak memory under 100 MB.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_demo_data.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "sessions/cookie_files.h"
#include "sessions/stores.h"

extern char** environ;

namespace {

using namespace qorvalin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = testing::kBenchmarkProducts;

struct ChildRun {
  double seconds = 0;
  double first_request_ms = -1;  // -1: the child sent none
  double peak_mb = 0;
  int exit_code = -1;
};

// The process's peak resident memory so far, in MB (VmHWM). Read while it
// runs: the rusage of a spawned child also counts the memory of the process
// that spawned it, up to the exec.
double PeakMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Starts the program with the arguments (standard output into `out`, standard
// error discarded), watches the sandbox for its first request and waits for it.
ChildRun RunChild(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& out) {
  testing::Sandbox& sandbox = testing::Sandbox::Shared();
  sandbox.ClearLog();
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

  ChildRun run;
  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  for (;;) {
    if (run.first_request_ms < 0 && !sandbox.Requests().empty())
      run.first_request_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    run.peak_mb = std::max(run.peak_mb, PeakMb(pid));
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::microseconds(run.first_request_ms < 0 ? 200 : 2000));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A program folder of its own with a logged-in default store whose rules send
// every detail picture and make no pause between products, as the window's
// benchmark does.
struct ProgramFolder {
  ProgramFolder() {
    const fs::path run_dir = folder.path() / "run";
    fs::create_directories(run_dir);
    program = run_dir / "qorvalin";
    std::error_code ec;
    fs::create_hard_link(QV_PROGRAM, program, ec);
    if (ec) fs::copy_file(QV_PROGRAM, program, ec);
    const appfiles::Folders folders = appfiles::FoldersFor(run_dir);
    const sessions::StoreFiles files = sessions::FilesOfStore(folders, sessions::kDefaultStoreId);
    fs::create_directories(files.cookie_file.parent_path());
    sessions::WriteCookieFile(files.cookie_file, "PASS_ID=sbx-bench; api_uid=1");
    pinduoduo::WriteWindowSettings(files.settings_file,
                                   {{pinduoduo::ControlKind::Edit, "编辑框大象详情图下载数量", "0"},
                                    {pinduoduo::ControlKind::Edit, "编辑框大象发布_上传延迟", "0"}});
  }
  pinduoduo::fixtures::TempFolder folder;
  fs::path program;
};

int Lines(const fs::path& file, std::string_view part) {
  const std::string text = platform::ReadWholeFile(file).value_or("");
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void BM_UploadCommand(benchmark::State& state) {
  testing::Sandbox::Shared();
  ProgramFolder program;
  const fs::path products = program.folder.path() / "products";
  if (testing::WriteBenchmarkProducts(products).empty()) {
    state.SkipWithError("cannot write the products");
    return;
  }
  const fs::path out = program.folder.path() / "out.jsonl";
  ChildRun last;
  for (auto _ : state) {
    last = RunChild(program.program, {"upload", "--json", products.string()}, out);
    state.SetIterationTime(last.seconds);
    if (last.exit_code != 0 || Lines(out, "\"result\":\"uploaded\"") != kProducts) {
      state.SkipWithError("not every product was uploaded");
      return;
    }
  }
  state.counters["s_per_product"] = last.seconds / kProducts;
  state.counters["first_request_ms"] = last.first_request_ms;
  state.counters["peak_mb"] = last.peak_mb;
  testing::ResetPinduoduoUpload();
}
BENCHMARK(BM_UploadCommand)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Start to first request: the program loaded, its arguments read, the store's
// files found, up to the account request (a store whose session the sandbox
// refuses, so nothing more happens). The iteration time is that span.
void BM_UploadCommandStart(benchmark::State& state) {
  testing::Sandbox::Shared();
  ProgramFolder program;
  const appfiles::Folders folders = appfiles::FoldersFor(program.program.parent_path());
  sessions::WriteCookieFile(sessions::FilesOfStore(folders, sessions::kDefaultStoreId).cookie_file, "PASS_ID=expired");
  const auto files = testing::WriteDemoData(program.folder.path() / "one", {.products = 1});
  const fs::path out = program.folder.path() / "out.jsonl";
  std::vector<double> first_ms;
  double peak = 0;
  for (auto _ : state) {
    const ChildRun run = RunChild(program.program, {"upload", files.at(0).string()}, out);
    if (run.exit_code != 2 || run.first_request_ms < 0) {
      state.SkipWithError("the command did not ask for the account");
      return;
    }
    state.SetIterationTime(run.first_request_ms / 1000);
    first_ms.push_back(run.first_request_ms);
    peak = std::max(peak, run.peak_mb);
  }
  std::sort(first_ms.begin(), first_ms.end());
  state.counters["median_first_request_ms"] = first_ms[first_ms.size() / 2];
  state.counters["worst_first_request_ms"] = first_ms.back();
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_UploadCommandStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
