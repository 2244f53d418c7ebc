// Store management: the difference hash of one main picture (decode
// included), the duplicate finder over a store of 1000 goods with pictures on
// the sandbox marketplace (loopback), off-sale and delete of 100 goods there,
// and the store list taking 10000 rows while its window thread is watched for
// the longest single piece of work.

#include <benchmark/benchmark.h>

#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_pinduoduo_store.h"
#include "../tests/support/test_pictures.h"
#include "gui/pinduoduo/goods_manage_widget.h"
#include "pinduoduo/store/duplicate_finder.h"
#include "pinduoduo/store/store_actions.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <set>

namespace {

using namespace qorvalin;

// A photo-like 800 x 800 JPEG (gradients and noise) at the given quality;
// at 90 it is larger than most real product photos of that size.
const std::string& Jpeg800(int quality = 90) {
  static std::map<int, std::string> pictures;
  auto& bytes = pictures[quality];
  if (bytes.empty()) bytes = testing::MakePicture({.width = 800, .height = 800, .format = "jpeg", .quality = quality});
  return bytes;
}

void BM_DifferenceHash800Jpeg(benchmark::State& state) {
  const std::string& jpeg = Jpeg800(static_cast<int>(state.range(0)));
  state.SetLabel(std::to_string(jpeg.size() / 1024) + " kB");
  for (auto _ : state) benchmark::DoNotOptimize(pinduoduo::DifferenceHash(jpeg));
}
BENCHMARK(BM_DifferenceHash800Jpeg)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond);

// For comparison: decoding the same picture at full size, nothing else.
void BM_FullDecode800Jpeg(benchmark::State& state) {
  const std::string& jpeg = Jpeg800();
  for (auto _ : state) {
    QByteArray data = QByteArray::fromRawData(jpeg.data(), static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    benchmark::DoNotOptimize(reader.read());
  }
}
BENCHMARK(BM_FullDecode800Jpeg)->Unit(benchmark::kMillisecond);

class CountingFinderObserver : public pinduoduo::DuplicateFinderObserver {
 public:
  void Progress(std::string_view) override {}
  void ShowTwins(std::vector<pinduoduo::TwinRow> result) override { rows = std::move(result); }
  void Finished() override {}
  std::vector<pinduoduo::TwinRow> rows;
};

// 1000 goods, 800 x 800 JPEG main pictures (200 near-duplicate pairs, 142
// pairs of equal titles). The 3 s pause between pages is left out: it is the
// back-office's pacing, not the finder's work (10 pages add 27 s of it in a
// real store). Counters: the rows listed, and the pairs listed that the store
// does not hold (false twins) or holds but were missed.
void BM_Finder1000Goods(benchmark::State& state) {
  testing::Sandbox::Shared();
  static const testing::DuplicateStore store = testing::MakeDuplicateStore(1000, 800);
  testing::SetStoreGoods(store.goods);
  const bool titles = state.range(0) != 0;
  std::set<std::pair<std::string, std::string>> expected;
  for (const auto& [a, b] : store.picture_twins) expected.insert({std::to_string(a), std::to_string(b)});
  if (titles)
    for (const auto& [a, b] : store.title_twins) expected.insert({std::to_string(a), std::to_string(b)});
  CountingFinderObserver observer;
  for (auto _ : state) {
    pinduoduo::DuplicateFinderOptions options{.cookie = std::string(testing::kStoreCookie),
                                              .rules = {.same_title = titles, .same_picture = true},
                                              .observer = &observer,
                                              .page_pause = std::chrono::milliseconds(0)};
    pinduoduo::DuplicateFinderRun(options);
  }
  // Adjacent rows of one group are the pairs the fixture made (each twin is
  // made from the goods just before it).
  std::set<std::pair<std::string, std::string>> found;
  for (std::size_t i = 0; i + 1 < observer.rows.size(); ++i)
    if (observer.rows[i].group == observer.rows[i + 1].group)
      found.insert({observer.rows[i].goods.id, observer.rows[i + 1].goods.id});
  std::size_t missed = 0;
  for (const auto& pair : expected) missed += found.count(pair) == 0;
  std::size_t rows_expected = 0;
  {
    std::set<std::string> ids;
    for (const auto& [a, b] : expected) ids.insert(a), ids.insert(b);
    rows_expected = ids.size();
  }
  state.SetLabel(titles ? "titles and pictures" : "pictures");
  state.counters["twin_rows"] = static_cast<double>(observer.rows.size());
  state.counters["rows_expected"] = static_cast<double>(rows_expected);
  state.counters["pairs_missed"] = static_cast<double>(missed);
}
BENCHMARK(BM_Finder1000Goods)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

class NoReports : public pinduoduo::StoreActionObserver {
 public:
  void SetResult(const std::vector<std::uint64_t>&, pinduoduo::ActionOutcome, std::string_view) override {}
  void ShowRow(std::uint64_t) override {}
  void Finished() override {}
};

// 100 goods taken off sale (5 batches of 20) or deleted (2 batches of 50),
// each batch with its token, request and answer read per goods, on loopback.
// Arg 0 off-sale, 1 delete of goods the list knows are off sale, 2 delete of
// goods of unknown state (pasted addresses: the on-sale list is read first).
// The 3 s pause between requests is left out: it is the back-office's
// pacing (12 s of off-sale's 100 goods, 3 s of delete's, 6 s with the lookup).
void BM_StoreAction100Goods(benchmark::State& state) {
  testing::Sandbox::Shared();
  const auto variant = state.range(0);
  const pinduoduo::StoreAction action = variant == 0 ? pinduoduo::StoreAction::OffSale : pinduoduo::StoreAction::Delete;
  std::vector<testing::SandboxGoods> goods;
  std::vector<pinduoduo::ActionRow> rows;
  for (int i = 1; i <= 100; ++i) {
    goods.push_back({.id = 700000 + i, .name = "商品" + std::to_string(i), .on_sale = variant == 0});
    rows.push_back({.key = static_cast<std::uint64_t>(i),
                    .id_column = variant == 2 ? std::string() : std::to_string(700000 + i),
                    .address_column = "https://m.example/goods.html?goods_id=" + std::to_string(700000 + i),
                    .title = "商品" + std::to_string(i),
                    .on_sale = variant == 1 ? std::optional<bool>(false) : std::nullopt});
  }
  NoReports reports;
  int done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::ResetPinduoduoStore();
    testing::SetStoreGoods(goods);
    state.ResumeTiming();
    done = pinduoduo::StoreActionRun({.action = action,
                                      .cookie = std::string(testing::kStoreCookie),
                                      .rows = rows,
                                      .observer = &reports,
                                      .batch_pause = std::chrono::milliseconds(0)})
               .done;
  }
  state.counters["done"] = done;
  state.SetLabel(variant == 0 ? "off-sale" : variant == 1 ? "delete" : "delete, state looked up");
}
BENCHMARK(BM_StoreAction100Goods)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times every event the window thread handles at the outermost level; the
// longest one is how long the window was unresponsive at a stretch.
class WatchedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 cpu_start = ThreadCpuNs();
    const int type = event->type();
    const QString what = QString::fromLatin1(receiver->metaObject()->className());
    bool handled = QApplication::notify(receiver, event);
    longest_cpu_ns = std::max(longest_cpu_ns, ThreadCpuNs() - cpu_start);
    if (clock.nsecsElapsed() > longest_ns) {
      longest_ns = clock.nsecsElapsed();
      longest_what = what + QStringLiteral(" event ") + QString::number(type);
    }
    --depth_;
    return handled;
  }
  qint64 longest_ns = 0;      // wall clock: includes time the machine gave to others
  qint64 longest_cpu_ns = 0;  // this thread's own processor time
  QString longest_what;  // receiver class and event type of the longest

 private:
  int depth_ = 0;
};

WatchedApplication& App() {
  static int argc = 1;
  static char name[] = "bench_goods_store";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new WatchedApplication(argc, argv);
  return *app;
}

void WaitUntil(const std::function<bool()>& done) {
  while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// 10000 goods come in as 100 pages of the query (pacing off), each page's rows
// handed to the list as the run reports them.
void BM_QueryAppends10000Rows(benchmark::State& state) {
  WatchedApplication& app = App();
  testing::Sandbox::Shared();
  std::vector<testing::SandboxGoods> goods;
  for (int i = 1; i <= 10000; ++i)
    goods.push_back({.id = 1000000 + i, .name = "基准商品 " + std::to_string(i), .group_price = 100 + i, .sold = i});
  testing::SetStoreGoods(goods);
  for (auto _ : state) {
    pinduoduo::GoodsManageWidget widget([] { return std::string(testing::kStoreCookie); }, "/tmp");
    widget.SetPacing(std::chrono::milliseconds(0));
    widget.resize(867, 520);
    widget.show();
    auto* pages = widget.findChild<QLineEdit*>(QString::fromUtf8("编辑框_店铺商品获取页数"));
    pages->setText("100");
    auto* button = widget.findChild<QPushButton*>(QString::fromUtf8("按钮_本店商品获取_开始获取_拼多多"));
    QApplication::processEvents();
    app.longest_ns = 0;
    app.longest_cpu_ns = 0;
    button->click();
    WaitUntil([&] { return button->text() == QString::fromUtf8("获取商品列表") && !widget.AppendPending(); });
    state.counters["longest_busy_ms"] = static_cast<double>(app.longest_ns) / 1e6;
    state.counters["longest_busy_cpu_ms"] = static_cast<double>(app.longest_cpu_ns) / 1e6;
    state.SetLabel(app.longest_what.toStdString());
  }
}
BENCHMARK(BM_QueryAppends10000Rows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 10000 addresses pasted at once through the context menu.
void BM_Paste10000Rows(benchmark::State& state) {
  WatchedApplication& app = App();
  QString text;
  for (int i = 1; i <= 10000; ++i) text += QStringLiteral("https://mobile.example/goods.html?goods_id=%1\r\n").arg(i);
  for (auto _ : state) {
    pinduoduo::GoodsManageWidget widget([] { return std::string(); }, "/tmp");
    widget.resize(867, 520);
    widget.show();
    QApplication::processEvents();
    QApplication::clipboard()->setText(text);
    app.longest_ns = 0;
    app.longest_cpu_ns = 0;
    auto* menu = widget.findChild<QMenu*>(QString::fromUtf8("超级列表框操作"));
    QMetaObject::invokeMethod(menu->actions().front(), "trigger", Qt::QueuedConnection);
    QApplication::processEvents();
    WaitUntil([&] { return !widget.AppendPending(); });
    QApplication::processEvents();
    state.counters["longest_busy_ms"] = static_cast<double>(app.longest_ns) / 1e6;
    state.counters["longest_busy_cpu_ms"] = static_cast<double>(app.longest_cpu_ns) / 1e6;
    state.SetLabel(app.longest_what.toStdString());
  }
}
BENCHMARK(BM_Paste10000Rows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
