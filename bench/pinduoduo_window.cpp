// The Pinduoduo window: how long it takes from creation to a window the seller
// can use (controls laid out, the settings file applied; the store page may
// still be loading), and how long the window thread is ever busy at a stretch
// while the window drives a 100-product upload run against the sandbox, and
// while the check before an upload lists 500 products.
// Goals: open under 400 ms, the window thread never busy for more than 30 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/pinduoduo_window_options.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_demo_data.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "../tests/support/store_login.h"
#include "gui/browser/store_browser.h"
#include "gui/pinduoduo/check_window.h"
#include "gui/pinduoduo/control_settings.h"
#include "gui/pinduoduo/pinduoduo_window.h"
#include "pinduoduo/upload/window_settings.h"

namespace {

using namespace qorvalin;
namespace fs = std::filesystem;

constexpr int kProducts = testing::kBenchmarkProducts;

pinduoduo::PinduoduoWindowOptions Options(const fs::path& root) {
  return test::QuietWindowOptions(root, root / "cache");
}

// A settings file as a seller's looks after some use: a pending list of 200
// paths and some rules changed. Written without a window, so the first open
// below also pays for starting the browser engine.
void WriteSettings(const fs::path& root) {
  std::string pending;
  for (int i = 0; i < 200; ++i) pending += "/home/seller/采集数据/商品" + std::to_string(i) + ".json\r\n";
  pinduoduo::WriteWindowSettings(pinduoduo::WindowSettingsPath(root / "config" / "settings"),
                                 {{pinduoduo::ControlKind::Edit, "编辑框_待上传列表", pinduoduo::EncodeEditText(pending)},
                                  {pinduoduo::ControlKind::Edit, "编辑框大象发布标题前缀", "新款"},
                                  {pinduoduo::ControlKind::Check, "选择框过滤品牌词", "真"},
                                  {pinduoduo::ControlKind::Combo, "组合框_大象商品上传位置",
                                   "出售中<|>0<||>仓库中<|>0<||>1<|>仓库中"}});
}

// Creation to usable: built, shown, settings applied, every control painted.
// The browser engine starts right after the first paint (the first time in a
// process it costs most of a second); `first_engine_ms` is the time until it
// has started in the first, cold iteration.
void BM_WindowOpen(benchmark::State& state) {
  testing::Sandbox::Shared();  // the store page comes from loopback
  pinduoduo::fixtures::TempFolder folder;
  WriteSettings(folder.path());
  double first_ms = -1;
  double first_engine_ms = 0;
  double longest_ms = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<pinduoduo::PinduoduoWindow>(Options(folder.path()));
    window->show();
    window->FinishSettingsRestore();
    window->repaint();  // layout and the first paint, synchronously
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (first_ms < 0) {
      first_ms = ms;
      test::WaitFor([&] { return window->StoreBrowser()->Started(); }, 20000);
      first_engine_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    longest_ms = std::max(longest_ms, ms);
    state.SetIterationTime(ms / 1000);
    state.PauseTiming();
    window.reset();
    test::WaitFor([] { return false; }, 50);
    state.ResumeTiming();
  }
  state.counters["first_open_ms"] = first_ms;
  state.counters["longest_open_ms"] = longest_ms;
  state.counters["first_engine_ms"] = first_engine_ms;
}
BENCHMARK(BM_WindowOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Processor time of the calling thread: unlike the wall clock it does not grow
// while other programs on a loaded machine hold the processor.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Every event the window thread handles, timed in processor time: the longest
// one with what it was (receiver and event type), so a stall can be named.
struct EventRecord {
  double cpu_ms = 0;
  std::string what;
};
EventRecord g_longest_event;
bool g_recording_events = false;

class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!g_recording_events || depth_ > 0 || QThread::currentThread() != thread())
      return QApplication::notify(receiver, event);
    ++depth_;
    const double before = ThreadCpuMs();
    const int type = event->type();
    const std::string receiver_class = receiver->metaObject()->className();
    const std::string receiver_name = receiver->objectName().toStdString();
    const bool handled = QApplication::notify(receiver, event);
    const double spent = ThreadCpuMs() - before;
    --depth_;
    if (spent > g_longest_event.cpu_ms)
      g_longest_event = {spent, receiver_class + "(" + receiver_name + ") event " + std::to_string(type)};
    return handled;
  }

 private:
  int depth_ = 0;
};

// How late a precise 5 ms timer on the window thread fires: the longest
// lateness is the longest stretch the thread was busy (reports drained, rows
// laid out, the list scrolled) or, on a loaded machine, waiting for a
// processor. The processor time the thread used between two ticks tells the
// two apart.
class LatencyProbe {
 public:
  LatencyProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      busy_ms = std::max(busy_ms, static_cast<double>(since_tick_.nsecsElapsed()) / 1e6 - 5);
      since_tick_.restart();
      const double cpu = ThreadCpuMs();
      busy_cpu_ms = std::max(busy_cpu_ms, cpu - cpu_at_tick_);
      cpu_at_tick_ = cpu;
    });
    since_tick_.start();
    cpu_at_tick_ = ThreadCpuMs();
    timer_.start();
  }

  double busy_ms = 0;
  double busy_cpu_ms = 0;

 private:
  QTimer timer_;
  QElapsedTimer since_tick_;
  double cpu_at_tick_ = 0;
};

// A logged-in window whose runs go to the sandbox, with no pause between products.
struct RunBench {
  // `login_check` stands for a source login check that takes that long (a slow
  // marketplace, the login tool): it runs on the run's thread, so the window
  // thread must not feel it.
  explicit RunBench(benchmark::State& state, std::chrono::milliseconds login_check = {}) {
    testing::Sandbox::Shared();
    auto options = Options(folder.path());
    options.persist_settings = false;
    if (login_check.count() > 0)
      options.ensure_source_login = [login_check](std::string_view, std::stop_token) {
        std::this_thread::sleep_for(login_check);
      };
    window = std::make_unique<pinduoduo::PinduoduoWindow>(std::move(options));
    window->show();
    if (!test::LogInOnSandbox(*window->StoreBrowser())) {
      state.SkipWithError("the store login did not give a session cookie");
      window.reset();
      return;
    }
    window->findChild<QLineEdit*>(QStringLiteral("编辑框大象详情图下载数量"))->setText(QStringLiteral("0"));
    window->findChild<QLineEdit*>(QStringLiteral("编辑框大象发布_上传延迟"))->setText(QStringLiteral("0"));
    // The seller watches the progress list.
    window->findChild<QTabWidget*>(QStringLiteral("选择夹_店铺管理"))->setCurrentIndex(1);
  }

  // One run of the lines; the counters of the probe that watched it.
  void Run(benchmark::State& state, const QStringList& lines, int expected_uploads) {
    double idle_ms = 0;
    {
      // The same probe with the window idle: what the machine's load alone costs.
      LatencyProbe idle;
      test::WaitFor([] { return false; }, 2000);
      idle_ms = idle.busy_ms;
    }
    double busy_ms = 0;
    double busy_cpu_ms = 0;
    double seconds = 0;
    g_longest_event = {};
    g_recording_events = true;
    for (auto _ : state) {
      window->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_待上传列表"))->setPlainText(lines.join('\n'));
      LatencyProbe probe;
      QElapsedTimer clock;
      clock.start();
      window->findChild<QPushButton*>(QStringLiteral("按钮_开始上传"))->click();
      test::WaitFor([&] { return !window->Running(); }, 600000);
      seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
      busy_ms = std::max(busy_ms, probe.busy_ms);
      busy_cpu_ms = std::max(busy_cpu_ms, probe.busy_cpu_ms);
      state.SetIterationTime(seconds);
    }
    int uploaded = 0;
    for (int row = 1; row <= window->Progress()->rowCount(); ++row)
      uploaded += window->Progress()->Cell(row, pinduoduo::ProgressColumn::Status) == QStringLiteral("上传成功");
    if (window->Progress()->rowCount() != lines.size() || uploaded != expected_uploads) {
      std::map<QString, int> statuses;
      for (int row = 1; row <= window->Progress()->rowCount(); ++row)
        ++statuses[window->Progress()->Cell(row, pinduoduo::ProgressColumn::Status)];
      for (const auto& [status, count] : statuses)
        std::fprintf(stderr, "  %s: %d\n", status.toStdString().c_str(), count);
      state.SkipWithError("the run did not reach every line");
    }
    state.counters["longest_busy_ms"] = busy_ms;
    state.counters["idle_longest_busy_ms"] = idle_ms;
    g_recording_events = false;
    state.counters["longest_busy_cpu_ms"] = busy_cpu_ms;
    state.counters["longest_event_cpu_ms"] = g_longest_event.cpu_ms;
    std::fprintf(stderr, "longest window-thread event: %.1f ms processor time, %s\n", g_longest_event.cpu_ms,
                 g_longest_event.what.c_str());
    state.counters["s_per_line"] = seconds / static_cast<double>(lines.size());
    testing::ResetPinduoduoUpload();
  }

  pinduoduo::fixtures::TempFolder folder;
  std::unique_ptr<pinduoduo::PinduoduoWindow> window;
};

// 100 products with their pictures, uploaded through the window.
void BM_WindowRunLatency(benchmark::State& state) {
  RunBench bench(state, std::chrono::milliseconds(state.range(0)));
  if (!bench.window) return;
  const auto files = testing::WriteBenchmarkProducts(bench.folder.path() / "products");
  if (files.empty()) {
    state.SkipWithError("cannot write the products");
    return;
  }
  QStringList lines;
  for (const auto& f : files) lines << QString::fromStdString(f.string());
  bench.Run(state, lines, kProducts);
}
// Run each argument in a process of its own (--benchmark_filter=BM_WindowRunLatency/2000):
// the second window of one store in one process ran with a store session the
// sandbox did not accept and stopped at "店铺未登录或授权已失效". The program
// keeps one window per store for its whole life, so only the benchmark makes
// a second one; not looked into further.
BENCHMARK(BM_WindowRunLatency)->Arg(0)->Arg(2000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// 10000 lines naming no file: the run reports as fast as it can, five reports a
// line, and the window must take them in batches without stalling.
void BM_WindowUnreadableLines(benchmark::State& state) {
  RunBench bench(state);
  if (!bench.window) return;
  QStringList lines;
  for (int i = 0; i < 10000; ++i)
    lines << QString::fromStdString((bench.folder.path() / ("gone-" + std::to_string(i) + ".json")).string());
  bench.Run(state, lines, 0);
}
BENCHMARK(BM_WindowUnreadableLines)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// "检查待上传商品" over 500 demo products whose main pictures come from the
// sandbox: how long the window thread is ever busy while the rows arrive and
// the pictures in view are made.
void BM_CheckWindowLatency(benchmark::State& state) {
  testing::Sandbox::Shared();
  pinduoduo::fixtures::TempFolder folder;
  auto options = Options(folder.path());
  options.persist_settings = false;
  options.load_store_page = false;
  auto window = std::make_unique<pinduoduo::PinduoduoWindow>(std::move(options));
  window->show();
  window->findChild<QTabWidget*>(QStringLiteral("选择夹_店铺管理"))->setCurrentIndex(1);
  QStringList lines;
  for (const fs::path& file : testing::WriteDemoData(folder.path() / "products",
                                                     {.products = 500,
                                                      .main_pictures = 3,
                                                      .colour_pictures = 1,
                                                      .detail_pictures = 1,
                                                      .place_picture = testing::PlaceOnSandbox}))
    lines << QString::fromStdString(file.string());
  if (lines.size() != 500) return state.SkipWithError("cannot write the products");
  window->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_待上传列表"))->setPlainText(lines.join('\n'));
  double idle_ms = 0;
  {
    LatencyProbe idle;
    test::WaitFor([] { return false; }, 2000);
    idle_ms = idle.busy_ms;
  }
  double busy_ms = 0, busy_cpu_ms = 0, seconds = 0;
  int rows = 0;
  g_longest_event = {};
  g_recording_events = true;
  for (auto _ : state) {
    LatencyProbe probe;
    QElapsedTimer clock;
    clock.start();
    window->findChild<QPushButton*>(QStringLiteral("按钮_检查待上传商品"))->click();
    auto* check = window->findChild<pinduoduo::CheckWindow*>();
    test::WaitFor([&] { return check != nullptr && !check->Running(); }, 600000);
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    busy_ms = std::max(busy_ms, probe.busy_ms);
    busy_cpu_ms = std::max(busy_cpu_ms, probe.busy_cpu_ms);
    rows = check != nullptr ? check->Model()->Settled() : 0;
    state.SetIterationTime(seconds);
    if (check != nullptr) check->close();
  }
  g_recording_events = false;
  if (rows != 500) state.SkipWithError("the check did not settle every row");
  state.counters["longest_busy_ms"] = busy_ms;
  state.counters["idle_longest_busy_ms"] = idle_ms;
  state.counters["longest_busy_cpu_ms"] = busy_cpu_ms;
  state.counters["longest_event_cpu_ms"] = g_longest_event.cpu_ms;
  std::fprintf(stderr, "longest window-thread event: %.1f ms processor time, %s\n", g_longest_event.cpu_ms,
               g_longest_event.what.c_str());
}
BENCHMARK(BM_CheckWindowLatency)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

// The window needs an application object on this thread.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // The embedded browser shares OpenGL contexts with the widgets; the attribute
  // must be set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TimedApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
