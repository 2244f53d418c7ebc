// 500 sequential HTTPS GETs of a small body to the sandbox marketplace on
// 127.0.0.1, once over the shared connection cache and once with a new
// connection (TCP + TLS handshake) per call. Prints both medians and their
// ratio after the benchmark table.

#include "support/sandbox.h"
#include "web/http_object_fetch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using qorvalin::testing::Sandbox;
using qorvalin::web::HttpObjectFetch;

std::vector<double> g_reused_us;
std::vector<double> g_fresh_us;

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t mid = samples.size() / 2;
  return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

void SmallGets(benchmark::State& state, bool reuse, std::vector<double>* samples) {
  Sandbox& sandbox = Sandbox::Shared();
  const std::string url = sandbox.Url("/hello");
  HttpObjectFetch(url);  // warm-up: CA store parsed, first connection open
  samples->clear();
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto answer = HttpObjectFetch(url, {.reuse_connection = reuse});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (answer.status != 200 || answer.body != "hello") {
      state.SkipWithError("the sandbox did not answer");
      break;
    }
    samples->push_back(took.count() * 1e6);
    state.SetIterationTime(took.count());
  }
  sandbox.ClearLog();
  state.counters["median_us"] = Median(*samples);
}

BENCHMARK_CAPTURE(SmallGets, reused_connection, true, &g_reused_us)
    ->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SmallGets, new_connection_per_call, false, &g_fresh_us)
    ->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double reused = Median(g_reused_us);
  double fresh = Median(g_fresh_us);
  if (reused > 0 && fresh > 0) {
    std::printf("median reused GET: %.1f us, median GET on a new connection: %.1f us, ratio %.1fx\n", reused, fresh,
                fresh / reused);
  }
  Sandbox::Shared().Stop();
  benchmark::Shutdown();
  return 0;
}
