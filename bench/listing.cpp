// One product through the listing pipeline core: read and decipher its data file,
// read it, filter it, and build its listing. Goal: under 3 ms per product (median).

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"

namespace {

using namespace qorvalin::pinduoduo;

// Times one product per iteration from data file to listing: the file is written once before the
// loop, so each timed pass covers reading and deciphering it, parsing, filtering and building, but
// not writing.
void BM_ListingPipeline(benchmark::State& state) {
  fixtures::TempFolder folder;
  const fixtures::Product product = fixtures::BigProduct(30, 20, 60000);
  const std::string json = fixtures::Json(product);
  const std::string path = (folder.path() / "product.json").string();
  if (!WriteCollectedFile(path, json)) {
    state.SkipWithError("cannot write the data file");
    return;
  }
  FilterLists lists;
  // Two hundred entries in every filter list give the filters realistic lists to scan; none may
  // match the product, or the loop below stops with an error.
  for (int i = 0; i < 200; ++i) {
    lists.clean_words.push_back("清除词" + std::to_string(i));
    lists.title_keywords.push_back("关键词" + std::to_string(i));
    lists.brand_text += "品牌" + std::to_string(i) + "\r\n";
    lists.seller_text += "卖家" + std::to_string(i) + "\r\n";
  }
  const ListingRules rules{.price_kind = PriceKind::Multiply,
                           .amount = 1.05,
                           .stock_increase = 5,
                           .title_prefix = "【包邮】",
                           .filter_clean_words = true,
                           .filter_brands = true,
                           .filter_sellers = true,
                           .filter_title_keywords = true,
                           .clean_words_in_title = true,
                           .main_choice = 1,
                           .detail_limit = 0,
                           .supplement = true,
                           .main_target = 8,
                           .detail_target = 25};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = ReadCollectedFile(path);
    const CollectedProduct read = ReadCollectedProduct(text);
    const FilterVerdict verdict = ProductFilter(read, rules, lists, nullptr);
    // A filtered product would leave nothing to build, so the case ends as an error instead of
    // timing a shorter path.
    if (verdict.skip) {
      state.SkipWithError("the product was filtered");
      return;
    }
    // The body is built from the deciphered file text, with the title taken from the read product
    // and the verdict.
    const std::string listing = BuildListingBody(text, rules, ListingTitle(read, verdict, rules, ""));
    bytes = listing.size();
    benchmark::DoNotOptimize(listing.data());
  }
  state.counters["json_bytes"] = static_cast<double>(json.size());
  // Holds the size from the last pass only; it stays 0 if no pass ran.
  state.counters["listing_bytes"] = static_cast<double>(bytes);
}
// Nine repetitions reported as aggregates give the median that the 3 ms goal is judged on.
BENCHMARK(BM_ListingPipeline)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
