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
// QV_BENCH_ROUNDS sets the rounds of the side-by-side table (default 5),
// QV_BENCH_REPEATS the runs of each side in a round (default 9).

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "json/json_doc.h"
#include "pinduoduo/upload/listing_body.h"
#include "platform/file_io.h"
#include "platform/process_run.h"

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
  json::JsonDoc doc;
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

// Python's json and ours take turns: each round runs Python's script over
// every case, then ours, so that both sides see the same state of a shared
// machine; the ratio is taken per round, and the median of those is reported.
void CompareWithPython() {
  auto setting = [](const char* name, int fallback) {
    const char* env = std::getenv(name);
    return env && std::atoi(env) > 0 ? std::atoi(env) : fallback;
  };
  const int repeats = setting("QV_BENCH_REPEATS", 9);
  const int rounds = setting("QV_BENCH_ROUNDS", 5);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_json";
  std::filesystem::create_directories(folder);
  nlohmann::json manifest = nlohmann::json::array();
  for (const auto& c : DocCases()) {
    platform::WriteWholeFile(folder / (c.name + ".json"), c.text);
    manifest.push_back({{"name", c.name}, {"file", c.name + ".json"}, {"keys", c.keys}});
  }
  platform::WriteWholeFile(folder / "cases.json", manifest.dump());
  const std::filesystem::path out = folder / "python.json";
  // The system interpreter, whatever other python3 comes first on the PATH.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

  struct Rounds {
    std::vector<double> ours, theirs, ratio, ours_wall;  // per round: CPU medians, their ratio, wall median
  };
  std::map<std::string, Rounds> seen;
  bool python_ran = true;
  for (int round = 0; round < rounds && python_ran; ++round) {
    std::filesystem::remove(out);
    platform::RunAndWait(python, {std::string(QV_SOURCE_DIR) + "/bench/python_json.py", folder.string(),
                                  out.string(), std::to_string(repeats)});
    std::map<std::string, double> theirs;
    if (auto text = platform::ReadWholeFile(out)) {
      auto doc = nlohmann::json::parse(*text, nullptr, false);
      if (doc.is_object())
        for (auto& [k, v] : doc.items()) theirs[k] = v.value("cpu_median", 0.0);
    }
    python_ran = !theirs.empty();
    for (const auto& c : DocCases()) {
      const Timing ours = TimeOurs(c, repeats);
      Rounds& r = seen[c.name];
      r.ours.push_back(ours.cpu.median);
      r.ours_wall.push_back(ours.wall.median);
      if (theirs.count(c.name) && ours.cpu.median > 0) {
        r.theirs.push_back(theirs[c.name]);
        r.ratio.push_back(theirs[c.name] / ours.cpu.median);
      }
    }
  }
  std::printf("\nParse + one path read + write, same files, %d rounds of %d runs; each round runs Python's json, "
              "then ours. CPU = the process's CPU time (medians of a round; the median and range over the rounds); "
              "ratio = Python / ours within a round, above 1 means we are faster\n",
              rounds, repeats);
  std::printf("%-20s %7s %9s %15s %9s %15s %7s %13s %9s %8s\n", "case", "kB", "ours CPU", "low-high", "Py CPU",
              "low-high", "ratio", "ratio range", "ours wall", "ns/byte");
  auto range = [](const std::vector<double>& v) {
    char buf[40];
    if (v.empty()) return std::string("n/a");
    std::snprintf(buf, sizeof buf, "%.2f-%.2f", *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return std::string(buf);
  };
  auto median = [](std::vector<double> v) { return v.empty() ? 0.0 : Summary(std::move(v)).median; };
  for (const auto& c : DocCases()) {
    const Rounds& r = seen[c.name];
    const double ours = median(r.ours);
    const double per_byte = ours * 1e6 / static_cast<double>(c.text.size());
    std::printf("%-20s %7zu %9.2f %15s %9.2f %15s %7.2f %13s %9.2f %8.2f\n", c.name.c_str(), c.text.size() / 1024,
                ours, range(r.ours).c_str(), median(r.theirs), range(r.theirs).c_str(), median(r.ratio),
                range(r.ratio).c_str(), median(r.ours_wall), per_byte);
  }
  if (!python_ran) std::printf("(Python side did not run: /usr/bin/python3 is needed)\n");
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
