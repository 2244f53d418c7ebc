// JSON documents: parse a text, read one value by path, write the whole
// document back, for three product sizes and two wide objects; and the listing
// body of products with 30 to 10000 SKUs. After the Google Benchmark runs the
// same documents go through Python's json module (bench/python_json.py; orjson
// too where that interpreter has it) and simdjson's DOM (when built with
// libsimdjson-dev) on the very same texts, side by side.
//
// Goals: every document case at least 2x faster than Python's json and ahead
// of orjson; the 60 kB to 1 MB products within 2x of simdjson; the 100000-key
// object under 20 ms; cost per byte of the 1 MB product within 1.5x of the
// 60 kB one; the listing body under 1 ms at 30 SKUs and at 10000 SKUs under
// 350 times the 30-SKU time.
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

#ifdef QV_HAVE_SIMDJSON
#include <simdjson.h>
#endif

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
  const json::NodePool run;  // document after document, as a run reads them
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
  const json::NodePool run;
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

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Spread Summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front(), times.back()};
}

// Median CPU time of `repeats` runs of work() after one warm-up run, ms.
template <class Work>
double CpuMedian(int repeats, Work&& work) {
  work();
  std::vector<double> cpu;
  for (int i = 0; i < repeats; ++i) {
    const double start = CpuMs();
    work();
    cpu.push_back(CpuMs() - start);
  }
  return Summary(std::move(cpu)).median;
}

// Parse and one path read only, without writing: what simdjson's DOM is
// measured on.
std::size_t ParseAndRead(const DocCase& c) {
  json::JsonDoc doc;
  if (!doc.parse(c.text)) return 0;
  const std::string value = doc.get_text(c.path);
  benchmark::DoNotOptimize(value.data());
  return value.size();
}

#ifdef QV_HAVE_SIMDJSON
// simdjson's DOM, the parser kept from document to document as it is meant to
// be used, on a text already padded for it; the same chain of keys; with
// `write` the document is written back as compact text (simdjson::minify).
class SimdjsonSide {
 public:
  std::size_t Run(const DocCase& c, bool write) {
    auto& padded = padded_[c.name];
    if (padded.size() != c.text.size()) padded = simdjson::padded_string(c.text);
    simdjson::dom::element element;
    if (parser_.parse(padded).get(element)) return 0;
    simdjson::dom::element value = element;
    for (const std::string& key : c.keys)
      if (value[key].get(value)) return 0;
    std::string_view text;
    if (value.get(text)) return 0;
    benchmark::DoNotOptimize(text.data());
    if (!write) return text.size();
    const std::string out = simdjson::minify(element);
    benchmark::DoNotOptimize(out.data());
    return out.size();
  }

 private:
  simdjson::dom::parser parser_;
  std::map<std::string, simdjson::padded_string> padded_;
};
#endif

// Every side takes turns: each round runs Python's script over every case,
// then for each case ours and simdjson's, so that all sides see the same
// state of a shared machine; ratios are taken per round, and the median and
// range of those are reported.
void CompareWithPeers() {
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

  // Per case and side: the CPU median of each round, and peer / ours per round.
  struct Seen {
    std::map<std::string, std::vector<double>> ms, ratio;
  };
  std::map<std::string, Seen> seen;
  auto note = [&](const std::string& name, const std::string& side, double ms) {
    if (ms > 0) seen[name].ms[side].push_back(ms);
  };
#ifdef QV_HAVE_SIMDJSON
  SimdjsonSide simdjson_side;
#endif
  const json::NodePool run;  // ours reads document after document, as a run does
  bool python_ran = true;
  for (int round = 0; round < rounds; ++round) {
    std::map<std::string, std::map<std::string, double>> peers;  // case -> side -> ms
    if (python_ran) {
      std::filesystem::remove(out);
      platform::RunAndWait(python, {std::string(QV_SOURCE_DIR) + "/bench/python_json.py", folder.string(),
                                    out.string(), std::to_string(repeats)});
      if (auto text = platform::ReadWholeFile(out)) {
        auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_object())
          for (auto& [name, sides] : doc.items())
            for (auto& [side, figures] : sides.items()) peers[name][side] = figures.value("cpu_median", 0.0);
      }
      python_ran = !peers.empty();
    }
    for (const auto& c : DocCases()) {
      const double ours = CpuMedian(repeats, [&] { return RoundTrip(c); });
      const double ours_read = CpuMedian(repeats, [&] { return ParseAndRead(c); });
#ifdef QV_HAVE_SIMDJSON
      peers[c.name]["simdjson"] = CpuMedian(repeats, [&] { return simdjson_side.Run(c, true); });
      peers[c.name]["simdjson_read"] = CpuMedian(repeats, [&] { return simdjson_side.Run(c, false); });
#endif
      note(c.name, "ours", ours);
      note(c.name, "ours_read", ours_read);
      for (const auto& [side, ms] : peers[c.name]) {
        note(c.name, side, ms);
        const double mine = side == "simdjson_read" ? ours_read : ours;
        if (ms > 0 && mine > 0) seen[c.name].ratio[side].push_back(ms / mine);
      }
    }
  }
  auto median = [](std::vector<double> v) { return v.empty() ? 0.0 : Summary(std::move(v)).median; };
  auto cell = [&](const std::vector<double>& v, const char* format) {
    char buf[64];
    if (v.empty()) return std::string("n/a");
    std::snprintf(buf, sizeof buf, format, median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return std::string(buf);
  };
  std::printf("\nSame files, %d rounds of %d runs; each round runs Python's json, then ours and simdjson's case by "
              "case. ms = the process's CPU time (median over the rounds of each round's median, with the range); "
              "ratio = peer / ours within a round (median, range): above 1 means we are faster\n",
              rounds, repeats);
  std::printf("\nParse + one path read + write:\n%-20s %6s %22s %8s %22s %20s %22s %20s %22s %20s\n", "case", "kB",
              "ours ms", "ns/byte", "Python json ms", "ratio", "orjson ms", "ratio", "simdjson+minify ms",
              "ratio");
  for (const auto& c : DocCases()) {
    Seen& s = seen[c.name];
    const double per_byte = median(s.ms["ours"]) * 1e6 / static_cast<double>(c.text.size());
    std::printf("%-20s %6zu %22s %8.2f %22s %20s %22s %20s %22s %20s\n", c.name.c_str(), c.text.size() / 1024,
                cell(s.ms["ours"], "%.3f (%.3f-%.3f)").c_str(), per_byte,
                cell(s.ms["json"], "%.3f (%.3f-%.3f)").c_str(), cell(s.ratio["json"], "%.2f (%.2f-%.2f)").c_str(),
                cell(s.ms["orjson"], "%.3f (%.3f-%.3f)").c_str(), cell(s.ratio["orjson"], "%.2f (%.2f-%.2f)").c_str(),
                cell(s.ms["simdjson"], "%.3f (%.3f-%.3f)").c_str(),
                cell(s.ratio["simdjson"], "%.2f (%.2f-%.2f)").c_str());
  }
  std::printf("\nParse + one path read (no writing):\n%-20s %22s %22s %20s\n", "case", "ours ms", "simdjson DOM ms",
              "ratio");
  for (const auto& c : DocCases()) {
    Seen& s = seen[c.name];
    std::printf("%-20s %22s %22s %20s\n", c.name.c_str(), cell(s.ms["ours_read"], "%.3f (%.3f-%.3f)").c_str(),
                cell(s.ms["simdjson_read"], "%.3f (%.3f-%.3f)").c_str(),
                cell(s.ratio["simdjson_read"], "%.2f (%.2f-%.2f)").c_str());
  }
  if (!python_ran) std::printf("(Python side did not run: /usr/bin/python3 is needed)\n");
  if (seen.empty() || seen.begin()->second.ms["orjson"].empty())
    std::printf("(orjson: not installed for %s; it is no Debian 12 package)\n", python.c_str());
#ifndef QV_HAVE_SIMDJSON
  std::printf("(simdjson: not built in; scripts/setup installs libsimdjson-dev)\n");
#endif
  std::filesystem::remove_all(folder);
}
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithPeers();
  return 0;
}
