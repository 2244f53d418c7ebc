// JSON documents: parse a text, read one value by path, write the whole
// document back, for three product sizes and two wide objects; and the listing
// body of products with 30 to 10000 SKUs. After the Google Benchmark runs the
// same documents go through Python's json module (bench/python_json.py) on the
// very same files, side by side.
//
// Goals: every document case at least 2x faster than Python's json; the
// 100000-key object under 30 ms; cost per byte of the 1 MB product within 1.5x
// of the 60 kB one; the listing body under 1 ms at 30 SKUs and at 10000 SKUs
// under 350 times the 30-SKU time.
//
// QV_BENCH_REPEATS sets the runs of the side-by-side table (default 15).

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/listing_body.h"
#include "platform/file_io.h"
#include "platform/process_run.h"
#include "script/json_doc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace qorvalin;

struct DocCase {
  std::string name;
  std::string text;
  std::string path;                 // JsonDoc path of the one value read
  std::vector<std::string> keys;    // the same value as a chain of keys
};

// A collected product of about `bytes` bytes: one SKU per 600 bytes and a
// description making up the rest, so that every size has the same shape.
DocCase ProductCase(const char* name, std::size_t bytes) {
  const int skus = static_cast<int>(bytes / 600);
  const pinduoduo::fixtures::Product p = pinduoduo::fixtures::BigProduct(skus, 30, bytes);
  return {name, pinduoduo::fixtures::Json(p), "['itemList']['" + p.id + "'].title", {"itemList", p.id, "title"}};
}

// One object of `count` members shaped like SKU entries; the read is the middle one.
DocCase KeysCase(const char* name, int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += "\"1627207:" + std::to_string(100000 + i) + "\":{\"price\":\"" + std::to_string(10 + i % 90) +
            ".90\",\"stock\":\"" + std::to_string(i % 1000) + "\"}";
  }
  text += '}';
  const std::string middle = "1627207:" + std::to_string(100000 + count / 2);
  return {name, text, "['" + middle + "'].price", {middle, "price"}};
}

const std::vector<DocCase>& DocCases() {
  static const std::vector<DocCase> cases = {
      ProductCase("product_60kB", 60000),     ProductCase("product_300kB", 300000),
      ProductCase("product_1MB", 1000000),    KeysCase("object_5000_keys", 5000),
      KeysCase("object_100000_keys", 100000),
  };
  return cases;
}

// The measured work: parse, one path read, write.
std::size_t RoundTrip(const DocCase& c) {
  script::JsonDoc doc;
  if (!doc.parse(c.text)) return 0;
  const std::string value = doc.get_text(c.path);
  const std::string out = doc.to_text();
  benchmark::DoNotOptimize(value.data());
  return value.empty() ? 0 : out.size();
}

void BM_JsonRoundTrip(benchmark::State& state) {
  const DocCase& c = DocCases()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.name + " " + std::to_string(c.text.size() / 1024) + " kB");
  for (auto _ : state) {
    if (RoundTrip(c) == 0) {
      state.SkipWithError("the document did not read back");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.text.size()));
}
BENCHMARK(BM_JsonRoundTrip)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ListingBody(benchmark::State& state) {
  const int skus = static_cast<int>(state.range(0));
  const pinduoduo::fixtures::Product p = pinduoduo::fixtures::BigProduct(skus, 20, 0);
  const std::string json = pinduoduo::fixtures::Json(p);
  const pinduoduo::ListingRules rules{.price_kind = pinduoduo::PriceKind::Multiply,
                                      .amount = 1.05,
                                      .stock_increase = 5,
                                      .title_prefix = "【包邮】",
                                      .main_choice = 1,
                                      .detail_limit = 0,
                                      .supplement = true,
                                      .main_target = 8,
                                      .detail_target = 25};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string listing = pinduoduo::BuildListingBody(json, rules);
    bytes = listing.size();
    benchmark::DoNotOptimize(listing.data());
  }
  if (bytes < json.size() / 2) state.SkipWithError("no listing came out");
  state.counters["json_kB"] = static_cast<double>(json.size()) / 1024.0;
}
BENCHMARK(BM_ListingBody)->Arg(30)->Arg(300)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

struct Spread {
  double median = 0, low = 0, high = 0;  // median, fastest and slowest run, ms
};

struct Timing {
  Spread wall, cpu;  // wall-clock time, and the process's CPU time
};

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Spread Summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front(), times.back()};
}

Timing TimeOurs(const DocCase& c, int repeats) {
  RoundTrip(c);  // warm-up, as the Python side does
  std::vector<double> times, cpu;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double start_cpu = CpuMs();
    RoundTrip(c);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(CpuMs() - start_cpu);
  }
  return {Summary(std::move(times)), Summary(std::move(cpu))};
}

void CompareWithPython() {
  const char* env = std::getenv("QV_BENCH_REPEATS");
  const int repeats = env && std::atoi(env) > 0 ? std::atoi(env) : 15;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_json";
  std::filesystem::create_directories(folder);
  nlohmann::json manifest = nlohmann::json::array();
  for (const auto& c : DocCases()) {
    platform::WriteWholeFile(folder / (c.name + ".json"), c.text);
    manifest.push_back({{"name", c.name}, {"file", c.name + ".json"}, {"keys", c.keys}});
  }
  platform::WriteWholeFile(folder / "cases.json", manifest.dump());
  const std::filesystem::path out = folder / "python.json";
  std::filesystem::remove(out);
  // The system interpreter, whatever other python3 comes first on the PATH.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  auto run = platform::RunAndWait(python, {std::string(QV_SOURCE_DIR) + "/bench/python_json.py", folder.string(),
                                           out.string(), std::to_string(repeats)});
  std::map<std::string, Timing> theirs;
  if (auto text = platform::ReadWholeFile(out)) {
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_object())
      for (auto& [k, v] : doc.items())
        theirs[k] = {{v.value("median", 0.0), v.value("low", 0.0), v.value("high", 0.0)},
                     {v.value("cpu_median", 0.0), v.value("cpu_low", 0.0), v.value("cpu_high", 0.0)}};
  }
  std::printf("\nParse + one path read + write, %d runs each, same files. CPU = the process's CPU time, wall = "
              "wall-clock time (medians; low-high = fastest and slowest run); ratio = Python / ours on CPU time, "
              "above 1 means we are faster\n",
              repeats);
  std::printf("%-20s %7s %9s %15s %9s %15s %7s %9s %9s %8s\n", "case", "kB", "ours CPU", "low-high", "Py CPU",
              "low-high", "ratio", "ours wall", "Py wall", "ns/byte");
  auto range = [](const Spread& s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.2f-%.2f", s.low, s.high);
    return std::string(buf);
  };
  for (const auto& c : DocCases()) {
    const Timing ours = TimeOurs(c, repeats);
    const double per_byte = ours.cpu.median * 1e6 / static_cast<double>(c.text.size());
    auto it = theirs.find(c.name);
    if (it == theirs.end()) {
      std::printf("%-20s %7zu %9.2f %15s %9s %15s %7s %9.2f %9s %8.2f\n", c.name.c_str(), c.text.size() / 1024,
                  ours.cpu.median, range(ours.cpu).c_str(), "n/a", "n/a", "n/a", ours.wall.median, "n/a", per_byte);
      continue;
    }
    const Timing& py = it->second;
    std::printf("%-20s %7zu %9.2f %15s %9.2f %15s %7.2f %9.2f %9.2f %8.2f\n", c.name.c_str(), c.text.size() / 1024,
                ours.cpu.median, range(ours.cpu).c_str(), py.cpu.median, range(py.cpu).c_str(),
                py.cpu.median / ours.cpu.median, ours.wall.median, py.wall.median, per_byte);
  }
  if (theirs.empty())
    std::printf("(Python side did not run: /usr/bin/python3 is needed; outcome %d)\n", static_cast<int>(run.outcome));
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithPython();
  return 0;
}
