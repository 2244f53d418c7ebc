// A whole upload run of 100 collected products (3 main, 1 colour and 3 detail
// pictures each, hosted by the sandbox marketplace) against the sandbox on
// loopback: account request, reading, filters, listing body, picture transfer,
// category search and submission, product after product.
// Goal: under 0.3 s per product.

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_demo_data.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/listing_rules.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace qorvalin;

constexpr int kProducts = testing::kBenchmarkProducts;

// Counts the uploaded rows and keeps the longest "耗时" of a product.
class Tally final : public pinduoduo::UploadRunObserver {
 public:
  void ClearRows() override {}
  void AddRow(int, std::string_view) override {}
  void SetCell(int, pinduoduo::ProgressColumn column, std::string_view text) override {
    if (column == pinduoduo::ProgressColumn::Status && text == pinduoduo::kStatusUploaded) ++uploaded;
    if (column == pinduoduo::ProgressColumn::Elapsed)
      longest = std::max(longest, pinduoduo::ReadNumber(text));
  }
  void SetCountdown(std::string_view) override {}
  void Uploaded(std::string_view) override {}
  void Finished() override {}

  int uploaded = 0;
  double longest = 0;  // seconds
};

void BM_UploadRun(benchmark::State& state) {
  testing::Sandbox::Shared();
  pinduoduo::fixtures::TempFolder folder;
  const auto files = testing::WriteBenchmarkProducts(folder.path() / "products");
  if (files.empty()) {
    state.SkipWithError("cannot write the products");
    return;
  }
  std::string pending;
  for (const auto& f : files) pending += f.string() + "\r\n";

  pinduoduo::UploadSettings settings;
  settings.rules.detail_limit = 0;  // all three detail pictures go
  double longest = 0;
  for (auto _ : state) {
    Tally tally;
    pinduoduo::UploadRun({.pending_text = pending,
                          .store_cookie = "PASS_ID=sbx-bench; api_uid=1",
                          .settings = [&settings] { return settings; },
                          .observer = &tally,
                          .config_root = folder.path() / "config",
                          .data_folder = folder.path() / "data"});
    if (tally.uploaded != kProducts) {
      state.SkipWithError("not every product was uploaded");
      return;
    }
    longest = std::max(longest, tally.longest);
  }
  state.counters["s_per_product"] =
      benchmark::Counter(kProducts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["longest_product_s"] = longest;
  state.counters["pictures_per_product"] =
      static_cast<double>(testing::StoredPictures().size()) / (kProducts * static_cast<double>(state.iterations()));
  testing::ResetPinduoduoUpload();
}
BENCHMARK(BM_UploadRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
