// Picture work of the listing upload: UploadPicture's local work (decode,
// measure, scale, encode) for the typical pictures, and a whole SubmitListing
// of a product with 5 main, 3 colour and 10 detail pictures against the
// sandbox marketplace on loopback, with and without picture prefetching.
// After the Google Benchmark runs, the same picture work is timed with
// Pillow (bench/pillow_pictures.py) on the very same files, side by side.

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "../tests/support/test_pictures.h"
#include "pinduoduo/upload/picture_upload.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/file_io.h"
#include "platform/process_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace qorvalin;

struct PictureCase {
  const char* name;
  const char* file;
  pinduoduo::PictureKind kind;
  std::string bytes;
};

std::vector<PictureCase>& Cases() {
  static std::vector<PictureCase> cases = [] {
    std::vector<PictureCase> c;
    c.push_back({"main_2000_jpeg", "main.jpg", pinduoduo::PictureKind::Main,
                 testing::MakePicture({.width = 2000, .height = 2000, .format = "jpeg", .quality = 92})});
    c.push_back({"detail_750x2000_jpeg", "detail.jpg", pinduoduo::PictureKind::Detail,
                 testing::MakePicture({.width = 750, .height = 2000, .format = "jpeg", .quality = 90})});
    // A PNG of about 1.5 MB: the smallest square of the pattern that reaches it.
    std::string png;
    for (int side = 500; png.size() < 1500000; side += 20)
      png = testing::MakePicture({.width = side, .height = side, .format = "png", .noise = 40});
    c.push_back({"png_1_5mb", "big.png", pinduoduo::PictureKind::Main, std::move(png)});
    return c;
  }();
  return cases;
}

void BM_PreparePicture(benchmark::State& state) {
  const PictureCase& c = Cases()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(c.name) + " " + std::to_string(c.bytes.size() / 1024) + " kB");
  for (auto _ : state) {
    std::string picture = c.bytes;
    pinduoduo::PreparePicture(picture, c.kind);
    benchmark::DoNotOptimize(picture.data());
  }
}
BENCHMARK(BM_PreparePicture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

std::string Escaped(const std::string& address) {
  std::string out;
  for (char ch : address) out += ch == '/' ? std::string("\\/") : std::string(1, ch);
  return out;
}

// A product with 5 main (800 x 800), 3 colour (600 x 800) and 10 detail
// (750 x 1800) pictures hosted by the sandbox.
const std::string& HostedListing() {
  static const std::string listing = [] {
    pinduoduo::fixtures::Product p;
    p.main.clear();
    p.colours.clear();
    p.details.clear();
    auto host = [](const std::string& name, int w, int h) {
      return Escaped(testing::HostPicture(name, testing::MakePicture({.width = w, .height = h, .quality = 88})));
    };
    for (int i = 1; i <= 5; ++i) p.main.push_back(host("bm" + std::to_string(i) + ".jpg", 800, 800));
    for (int i = 1; i <= 3; ++i) p.colours.push_back(host("bc" + std::to_string(i) + ".jpg", 600, 800));
    for (int i = 1; i <= 10; ++i) p.details.push_back(host("bd" + std::to_string(i) + ".jpg", 750, 1800));
    return pinduoduo::fixtures::Json(p);
  }();
  return listing;
}

void BM_SubmitListing(benchmark::State& state) {
  testing::Sandbox::Shared();
  const std::string& listing = HostedListing();
  const std::string shop = pinduoduo::ShopFields(0, R"({"username":"店主","mall_id":1,)");
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string cookie = "PASS_ID=bench";
    std::string answer = pinduoduo::SubmitListing(cookie, listing, shop, {.picture_workers = workers});
    if (answer.find("goods_id") == std::string::npos) state.SkipWithError("submission failed");
  }
  state.SetLabel(workers == 0 ? "one picture at a time" : std::to_string(workers) + " prefetch workers");
}
BENCHMARK(BM_SubmitListing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Median milliseconds of our picture work per case, timed like the Pillow side.
double MedianMs(const PictureCase& c, int repeats) {
  std::vector<double> times;
  {
    std::string warm = c.bytes;
    pinduoduo::PreparePicture(warm, c.kind);
  }
  for (int i = 0; i < repeats; ++i) {
    std::string picture = c.bytes;
    auto start = std::chrono::steady_clock::now();
    pinduoduo::PreparePicture(picture, c.kind);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void CompareWithPillow() {
  constexpr int kRepeats = 10;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_pictures";
  std::filesystem::create_directories(folder);
  for (const auto& c : Cases()) platform::WriteWholeFile(folder / c.file, c.bytes);
  const std::filesystem::path out = folder / "pillow.json";
  std::filesystem::remove(out);
  // The system interpreter: python3-pil installs Pillow for it, whatever
  // other python3 comes first on the PATH.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  auto run = platform::RunAndWait(python, {std::string(QV_SOURCE_DIR) + "/bench/pillow_pictures.py",
                                              folder.string(), out.string(), std::to_string(kRepeats)});
  std::map<std::string, double> pillow;
  if (auto text = platform::ReadWholeFile(out)) {
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_object())
      for (auto& [k, v] : doc.items()) pillow[k] = v.get<double>();
  }
  std::printf("\nPicture work, median of %d runs, same files (ratio = Pillow / ours; above 1 means we are faster)\n",
              kRepeats);
  std::printf("%-24s %10s %12s %10s %8s\n", "case", "input kB", "ours ms", "Pillow ms", "ratio");
  for (const auto& c : Cases()) {
    double ours = MedianMs(c, kRepeats);
    auto it = pillow.find(c.name);
    if (it == pillow.end()) {
      std::printf("%-24s %10zu %12.2f %10s %8s\n", c.name, c.bytes.size() / 1024, ours, "n/a", "n/a");
    } else {
      std::printf("%-24s %10zu %12.2f %10.2f %8.2f\n", c.name, c.bytes.size() / 1024, ours, it->second,
                  it->second / ours);
    }
  }
  if (pillow.empty())
    std::printf("(Pillow side did not run: python3 with python3-pil is needed; outcome %d)\n",
                static_cast<int>(run.outcome));
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithPillow();
  return 0;
}
