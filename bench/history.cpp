// The upload history: what a run pays per product for its records, and what
// the history tab pays to open and to filter a history of 100,000 records.
// Aims: a product's writes under 1 ms amortised; count + first page over
// 100,000 records under 300 ms (opening included); a filter or search under
// 100 ms.
#include "history/upload_history.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using qorvalin::history::ProductEnd;
using qorvalin::history::RecordFilter;
using qorvalin::history::RecordState;
using qorvalin::history::UploadHistory;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kStart = 1'735'700'000'000;  // early 2025
constexpr int kRecords = 100'000;

std::filesystem::path Folder() {
  static QTemporaryDir dir;
  return dir.path().toStdString();
}

// Records as seller runs leave them: 300 products a run, a run a day for a
// year, titles and files of collected products, outcomes mixed.
void WriteRun(UploadHistory& history, int run_index, int products, std::atomic<std::int64_t>& now) {
  static const char* kStates[] = {"上传成功", "上传成功", "上传成功", "类目不存在", "过滤重复上传商品"};
  const std::int64_t run = history.BeginRun("店铺1", "");
  for (int p = 1; p <= products; ++p) {
    const int n = run_index * products + p;
    now += 1000;
    const std::string file = "/home/卖家/采集数据/第" + std::to_string(run_index) + "批/商品" + std::to_string(n) + ".json";
    history.AddProduct(run, p,
                       {.data_file = file,
                        .source_address = "https://item.example/item.htm?id=" + std::to_string(6000000 + n),
                        .title = "2025夏季新款碎花连衣裙 女 法式收腰 款式" + std::to_string(n % 997),
                        .price = std::to_string(20 + n % 80) + ".9"});
    const int k = n % 5;
    const RecordState state = k < 3 ? RecordState::Succeeded : k == 3 ? RecordState::Failed : RecordState::Skipped;
    history.FinishProduct(run, p, {.state = state, .result_text = kStates[k], .goods_id = k < 3 ? std::to_string(n) : "",
                                   .elapsed_ms = 1200 + n % 500});
  }
  history.EndRun(run);
}

const std::filesystem::path& BigHistory() {
  static const std::filesystem::path file = [] {
    std::filesystem::path f = Folder() / "big.db";
    std::atomic<std::int64_t> now{kStart};
    auto history = UploadHistory::Open(f, {.clock_ms = [&] { return now.load(); }});
    constexpr int kPerRun = 300;
    for (int r = 0; r < kRecords / kPerRun + 1; ++r) {
      now = kStart + r * kDay;
      WriteRun(*history, r, r == kRecords / kPerRun ? kRecords % kPerRun : kPerRun, now);
    }
    history->Flush();
    return f;
  }();
  return file;
}

// A run's writes for one product: the row appears, the submitting mark is
// written ahead (synced, waited for), the result follows.
void BM_HistoryWritePerProduct(benchmark::State& state) {
  auto history = UploadHistory::Open(Folder() / ("write" + std::to_string(state.range(0)) + ".db"));
  const bool durable = state.range(0) == 1;
  const std::int64_t run = history->BeginRun("店铺1", "");
  int row = 0;
  for (auto _ : state) {
    ++row;
    history->AddProduct(run, row, {.data_file = "/d/" + std::to_string(row) + ".json", .title = "标题", .price = "9.9"});
    if (durable) history->MarkSubmitting(run, row, "发出的标题", "9.9");
    history->FinishProduct(run, row, {.state = RecordState::Succeeded, .result_text = "上传成功", .goods_id = "1"});
  }
  history->Flush();  // the batched writes are part of the cost
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryWritePerProduct)->Arg(0)->Arg(1)->ArgNames({"with_submitting_mark"})->UseRealTime()->Unit(benchmark::kMicrosecond);

// Opening the tab: open the file, count the records, read the first page.
void BM_OpenCountFirstPage(benchmark::State& state) {
  const std::filesystem::path& file = BigHistory();
  for (auto _ : state) {
    auto history = UploadHistory::Open(file);
    benchmark::DoNotOptimize(history->Count({}));
    benchmark::DoNotOptimize(history->Page({}, 0, 100));
  }
}
BENCHMARK(BM_OpenCountFirstPage)->UseRealTime()->Unit(benchmark::kMillisecond);

// A filter or search as the tab runs it: count, then the first page. Every
// iteration changes the filter a little (the history keeps the last filter's
// matches), so each one reads the records again.
RecordFilter Filter(int which, int flip) {
  RecordFilter filter;
  switch (which) {
    case 0: filter.text = flip ? "款式996" : "款式995"; break;  // text in the title
    case 1: filter.text = flip ? "第200批" : "第201批"; break;  // text in the file
    case 2: filter.states = {flip ? RecordState::Failed : RecordState::Skipped}; break;  // one outcome
    case 3:  // a month
      filter.from_ms = kStart + (100 + flip) * kDay;
      filter.to_ms = kStart + 130 * kDay;
      break;
    case 4:
      filter.text = flip ? "碎花" : "连衣裙";
      filter.states = {RecordState::Failed};
      filter.from_ms = kStart + 30 * kDay;
      break;
  }
  return filter;
}

void BM_FilterOrSearch(benchmark::State& state) {
  static std::shared_ptr<UploadHistory> history = UploadHistory::Open(BigHistory());
  const int which = static_cast<int>(state.range(0));
  int flip = 0;
  for (auto _ : state) {
    const RecordFilter filter = Filter(which, flip ^= 1);
    benchmark::DoNotOptimize(history->Count(filter));
    benchmark::DoNotOptimize(history->Page(filter, 0, 100));
  }
  state.counters["matches"] = static_cast<double>(history->Count(Filter(which, 1)));
}
BENCHMARK(BM_FilterOrSearch)->DenseRange(0, 4)->ArgNames({"filter"})->UseRealTime()->Unit(benchmark::kMillisecond);

// The model scrolled to the end of a filtered list it has counted.
void BM_LastPage(benchmark::State& state) {
  static std::shared_ptr<UploadHistory> history = UploadHistory::Open(BigHistory());
  const RecordFilter filter{.states = {RecordState::Succeeded}};
  const std::int64_t count = history->Count(filter);
  for (auto _ : state) benchmark::DoNotOptimize(history->Page(filter, count - 100, 100));
}
BENCHMARK(BM_LastPage)->UseRealTime()->Unit(benchmark::kMillisecond);

// The chart: products per day over the whole history.
void BM_ProductsPerDay(benchmark::State& state) {
  static std::shared_ptr<UploadHistory> history = UploadHistory::Open(BigHistory());
  for (auto _ : state) benchmark::DoNotOptimize(history->ProductsPerDay({}));
}
BENCHMARK(BM_ProductsPerDay)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
