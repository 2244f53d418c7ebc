// The check before an upload ("检查待上传商品", qorvalin check) over sandbox
// demo products: without pictures (read, filters, history, listing built,
// figures), and with every main picture fetched from the sandbox beside the
// time the run's own way of fetching the same pictures takes (product after
// product, up to 4 of a product's pictures in flight, the item picture fetched
// as a picture of its own, as the run's transfers do).
// Goals: 500 products without pictures under 2 s; with the main pictures
// under 2x the run's fetching of them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_demo_data.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "pinduoduo/upload/listing_check_run.h"
#include "pinduoduo/upload/listing_pictures.h"
#include "pinduoduo/upload/product_preparation.h"
#include "pinduoduo/upload/submit_listing.h"
#include "web/request_set.h"

namespace {

using namespace qorvalin;
namespace fs = std::filesystem;

// 500 demo products of 3 main, 1 colour and 1 detail picture on the sandbox,
// written once for every case.
struct Products {
  Products() {
    testing::Sandbox::Shared();
    for (const fs::path& file :
         testing::WriteDemoData(folder.path() / "products", {.products = 500,
                                                             .main_pictures = 3,
                                                             .colour_pictures = 1,
                                                             .detail_pictures = 1,
                                                             .place_picture = testing::PlaceOnSandbox}))
      lines.push_back(file.string());
  }
  pinduoduo::fixtures::TempFolder folder;
  std::vector<std::string> lines;
};

Products& Demo() {
  static Products products;
  return products;
}

std::shared_ptr<const pinduoduo::ListingChecker> Checker(const fs::path& root) {
  return std::make_shared<const pinduoduo::ListingChecker>(
      pinduoduo::CheckSetup{.settings = {}, .config_root = root / "config", .data_folder = root / "data"});
}

std::vector<std::string> FirstLines(std::size_t count) {
  const std::vector<std::string>& all = Demo().lines;
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size()))};
}

// Argument: products.
void BM_CheckWithoutPictures(benchmark::State& state) {
  const std::vector<std::string> lines = FirstLines(static_cast<std::size_t>(state.range(0)));
  if (lines.size() != static_cast<std::size_t>(state.range(0))) return state.SkipWithError("no products");
  std::size_t sent = 0;
  for (auto _ : state) {
    const auto rows =
        pinduoduo::RunListingCheck({.lines = lines, .checker = Checker(Demo().folder.path()), .fetch_pictures = false});
    sent = 0;
    for (const auto& row : rows) sent += row.verdict == pinduoduo::CheckVerdict::Send;
  }
  if (sent != lines.size()) state.SkipWithError("not every product would be sent");
  state.counters["products"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_CheckWithoutPictures)->Arg(500)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Arguments: products, milliseconds added to every sandbox answer.
void BM_CheckFetchingMainPictures(benchmark::State& state) {
  const std::vector<std::string> lines = FirstLines(static_cast<std::size_t>(state.range(0)));
  testing::Sandbox::Shared().SetLatency(std::chrono::milliseconds(state.range(1)));
  std::size_t pictures = 0;
  for (auto _ : state) {
    auto cache = std::make_shared<pinduoduo::PictureCache>();
    const auto rows = pinduoduo::RunListingCheck(
        {.lines = lines, .checker = Checker(Demo().folder.path()), .fetch_pictures = true, .cache = cache});
    for (const auto& row : rows)
      if (row.verdict != pinduoduo::CheckVerdict::Send) state.SkipWithError(row.reason.c_str());
    pictures = cache->size();
  }
  testing::Sandbox::Shared().SetLatency(std::chrono::milliseconds(0));
  state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_CheckFetchingMainPictures)
    ->Args({500, 0})
    ->Args({100, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same main pictures the way the run fetches them: a product's main
// picture jobs (the item picture among them), up to 4 in flight, product
// after product.
void BM_RunFetchingMainPictures(benchmark::State& state) {
  const std::vector<std::string> lines = FirstLines(static_cast<std::size_t>(state.range(0)));
  std::vector<std::vector<std::string>> jobs;
  for (const std::string& line : lines) {
    pinduoduo::PreparedProduct prepared = pinduoduo::ReadPendingProduct(line, false);
    pinduoduo::BuildPreparedListing(prepared, {}, {});
    std::string text;
    std::vector<std::string>& mine = jobs.emplace_back();
    for (const auto& job : pinduoduo::PicturesOfListing(prepared.doc, text).jobs)
      if (job.kind == pinduoduo::PictureKind::Main) mine.push_back(job.address);
  }
  testing::Sandbox::Shared().SetLatency(std::chrono::milliseconds(state.range(1)));
  std::size_t fetched = 0;
  for (auto _ : state) {
    fetched = 0;
    web::RequestSet set;
    for (const std::vector<std::string>& product : jobs) {
      std::size_t next = 0;
      while (next < product.size() || set.running() > 0) {
        while (set.running() < 4 && next < product.size())
          set.StartObjectFetch(product[next++], pinduoduo::PictureDownloadRequest(pinduoduo::kPictureFetchDeadline, {}));
        for (const auto ticket : set.Wait(std::chrono::seconds(1)))
          fetched += !set.TakeObjectFetch(ticket).body.empty();
      }
    }
  }
  testing::Sandbox::Shared().SetLatency(std::chrono::milliseconds(0));
  state.counters["fetched"] = static_cast<double>(fetched);
}
BENCHMARK(BM_RunFetchingMainPictures)
    ->Args({500, 0})
    ->Args({100, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
