// ComponentSync over a list of 200 entries whose files are all current: the
// work of every ordinary start after the list has arrived (parsing, one size
// check per file, the caption per entry). No download may happen.
#include "launcher/component_sync.h"

#include "platform/file_io.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <string>

namespace {

using namespace qorvalin;

class NullObserver : public launcher::ComponentSyncObserver {
 public:
  void CaptionChanged(const std::string& caption) override { benchmark::DoNotOptimize(caption.data()); }
  void DownloadStarted() override { ++downloads; }
  void ProgressChanged(int) override {}
  int downloads = 0;
};

void BM_ComponentSyncAllCurrent(benchmark::State& state) {
  QTemporaryDir dir;
  const std::filesystem::path root(dir.path().toStdString());
  const auto config_root = root / "软件配置";
  const auto data_folder = config_root / "数据存放";
  std::filesystem::create_directories(data_folder);

  // The list as the note page delivers it (quotes escaped), with some page text around.
  std::string list = "{\"code\":0,\"data\":{\"content\":\"<p>组件列表</p>";
  for (int i = 0; i < 200; ++i) {
    const std::string title = i == 0 ? "gatekin.exe" : "组件" + std::to_string(i) + (i % 10 == 0 ? ".zip" : ".dll");
    const std::string bytes(static_cast<std::size_t>(1000 + i * 37), 'c');
    platform::WriteWholeFile((i == 0 ? data_folder : config_root) / platform::ToPath(title), bytes);
    list += "path=\\\"https://127.0.0.1:9/files/" + std::to_string(i) + "\\\" filelength=\\\"" +
            std::to_string(bytes.size()) + "\\\" title=\\\"" + title + "\\\"<br/>";
  }
  list += "\"}}";

  NullObserver observer;
  const launcher::ComponentSyncOptions options{
      .config_root = config_root, .data_folder = data_folder, .list_address = {}, .observer = &observer};
  for (auto _ : state) {
    launcher::ComponentSyncReport report = launcher::SyncComponents(list, options);
    benchmark::DoNotOptimize(report.entries.data());
  }
  if (observer.downloads != 0) state.SkipWithError("a current file was downloaded");
}
BENCHMARK(BM_ComponentSyncAllCurrent)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
