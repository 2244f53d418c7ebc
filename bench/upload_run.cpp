// A whole upload run of collected products (3 main, 1 colour and 3 detail
// pictures each, hosted by the sandbox marketplace on a picture host name of
// their own) against the sandbox: account request, reading, filters, listing
// body, picture transfer, category search and submission, product after
// product. On loopback (100 products) and with 50 ms added to every answer of
// the sandbox (20 products), a home line's pace.
// Goals: under 0.3 s per product on loopback; at 50 ms at most 0.45 s; at
// most N+1 connections to any one host over a run (N = pictures at once).
// Each case runs one picture at a time and four at once.

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_demo_data.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/listing_rules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace qorvalin;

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

// Arguments: milliseconds added to every answer, pictures in flight together.
void BM_UploadRun(benchmark::State& state) {
  testing::Sandbox& sandbox = testing::Sandbox::Shared();
  const auto latency = std::chrono::milliseconds(state.range(0));
  const int at_once = static_cast<int>(state.range(1));
  const int products = latency.count() > 0 ? 20 : 100;
  pinduoduo::fixtures::TempFolder folder;
  const auto files = testing::WriteDemoData(
      folder.path() / "products",
      {.products = products,
       .main_pictures = 3,
       .colour_pictures = 1,
       .detail_pictures = 3,
       .place_picture = testing::PlaceOnPictureHost});
  if (files.size() != static_cast<std::size_t>(products)) {
    state.SkipWithError("cannot write the products");
    return;
  }
  std::string pending;
  for (const auto& f : files) pending += f.string() + "\r\n";

  pinduoduo::UploadSettings settings;
  settings.rules.detail_limit = 0;  // all three detail pictures go
  settings.pictures_at_once = at_once;
  double longest = 0;
  std::size_t most_connections = 0;
  sandbox.SetLatency(latency);
  for (auto _ : state) {
    // Each run starts without connections, as a program that just started.
    sandbox.DropIdleConnections();
    sandbox.ClearLog();
    Tally tally;
    pinduoduo::UploadRun({.pending_text = pending,
                          .store_cookie = "PASS_ID=sbx-bench; api_uid=1",
                          .settings = [&settings] { return settings; },
                          .observer = &tally,
                          .config_root = folder.path() / "config",
                          .data_folder = folder.path() / "data"});
    if (tally.uploaded != products) {
      sandbox.SetLatency({});
      state.SkipWithError("not every product was uploaded");
      return;
    }
    longest = std::max(longest, tally.longest);
    // The upload service is asked on a connection of its own per submission
    // (a lost answer is never sent again); the picture host and the back
    // office are counted.
    for (const auto& [origin, count] : testing::ConnectionsPerOrigin(sandbox.Requests()))
      if (origin.rfind("https://", 0) == 0) most_connections = std::max(most_connections, count);
  }
  sandbox.SetLatency({});
  state.counters["s_per_product"] =
      benchmark::Counter(products, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["longest_product_s"] = longest;
  state.counters["connections_per_host"] = static_cast<double>(most_connections);
  state.counters["pictures_per_product"] =
      static_cast<double>(testing::StoredPictures().size()) / (products * static_cast<double>(state.iterations()));
  testing::ResetPinduoduoUpload();
}
BENCHMARK(BM_UploadRun)
    ->ArgsProduct({{0, 50}, {1, 4}})
    ->ArgNames({"latency_ms", "at_once"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
