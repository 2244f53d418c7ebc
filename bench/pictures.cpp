// Picture work of the listing upload: UploadPicture's local work (decode,
// measure, scale, encode) for the typical pictures, the seller's picture
// processing of an 800 x 800 main picture and its preview in the settings
// dialog, and a whole SubmitListing
// of a product with 5 main, 3 colour and 10 detail pictures against the
// sandbox marketplace on loopback, one picture at a time and several at once.
// After the Google Benchmark runs, the same picture work and a JPEG encode
// alone are timed against Pillow (bench/pillow_pictures.py) on the very same
// files, run by run in turns, in CPU time.

#include <benchmark/benchmark.h>

#include "../tests/pdd_upload/product_fixtures.h"
#include "../tests/support/sandbox.h"
#include "../tests/support/sandbox_pinduoduo_upload.h"
#include "../tests/support/processing_fixtures.h"
#include "../tests/support/test_pictures.h"
#include "pinduoduo/upload/listing_body.h"
#include "gui/pinduoduo/picture_processing_dialog.h"
#include "pinduoduo/upload/picture_upload.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/file_io.h"
#include "platform/picture.h"
#include "platform/picture_processing.h"

#include <QApplication>
#include <QSlider>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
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

// Where the files both sides read lie (the Pillow comparison removes it).
std::filesystem::path BenchFolder() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_pictures";
  std::filesystem::create_directories(folder);
  return folder;
}

// An 800 x 800 main picture with every operation on (a text watermark).
struct ProcessingCase {
  std::string picture;
  platform::PictureProcessing settings;
};

const ProcessingCase& Processing() {
  static const ProcessingCase c = [] {
    ProcessingCase p;
    p.picture = testing::MakePicture({.width = 800, .height = 800, .format = "jpeg", .quality = 90});
    const std::filesystem::path frame = BenchFolder() / "frame.png";
    platform::WriteWholeFile(frame, testing::EncodeImage(testing::FrameImage(800, 800, 24), "png"));
    p.settings = testing::EveryOperation(frame.string());
    const platform::PictureProcessing& s = p.settings;
    // The same settings for bench/pillow_pictures.py.
    char json[512];
    std::snprintf(json, sizeof json,
                  "{\"crop\": [%g, %g, %g, %g], \"degrees\": %g, \"brightness\": %d, \"contrast\": %d, "
                  "\"text\": \"%s\", \"text_size\": %d, \"colour\": %u, \"opacity\": %d, \"margin\": %d}",
                  s.crop_left, s.crop_top, s.crop_right, s.crop_bottom, s.rotate_degrees, s.brightness, s.contrast,
                  s.watermark_text.c_str(), s.watermark_text_size, s.watermark_colour, s.watermark_opacity,
                  s.watermark_margin);
    platform::WriteWholeFile(BenchFolder() / "process.json", json);
    platform::WriteWholeFile(BenchFolder() / "process.jpg", p.picture);
    return p;
  }();
  return c;
}

// One picture of a run: the processor (frame decoded) is made once per run.
void BM_ProcessPicture(benchmark::State& state) {
  const ProcessingCase& c = Processing();
  const platform::PictureProcessor processor(c.settings);
  for (auto _ : state) benchmark::DoNotOptimize(processor.Process(c.picture).data());
  state.SetLabel("800x800 JPEG, every operation");
}
// Qt draws large scaled pictures on helper threads: the whole process's time counts.
BENCHMARK(BM_ProcessPicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The pixel work alone, as a preview does it on an 800 x 800 copy.
void BM_ProcessPixels(benchmark::State& state) {
  const ProcessingCase& c = Processing();
  const platform::PictureProcessor processor(c.settings);
  const QImage pixels = *platform::DecodePicture(c.picture);
  for (auto _ : state) benchmark::DoNotOptimize(processor.Apply(pixels).constBits());
  state.SetLabel("800x800 pixels, every operation");
}
BENCHMARK(BM_ProcessPixels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What the dialog does when a slider moves: the preview-sized copy of the
// 800 x 800 picture processed with every operation on and shown.
void BM_PreviewUpdate(benchmark::State& state) {
  const ProcessingCase& c = Processing();
  pinduoduo::PictureProcessingDialog dialog(pinduoduo::PictureKind::Main, c.settings, c.picture);
  auto* slider = dialog.findChild<QSlider*>(QStringLiteral("滑块_旋转角度"));
  int step = 0;
  for (auto _ : state) {
    slider->setValue(++step % 100);
    dialog.RefreshPreview();
  }
  state.SetLabel("preview of an 800x800 picture, every operation");
}
BENCHMARK(BM_PreviewUpdate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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

// Argument: pictures in flight together.
void BM_SubmitListing(benchmark::State& state) {
  testing::Sandbox::Shared();
  // The listing as the run submits it: the listing body's text.
  const std::string listing = pinduoduo::BuildListingBody(HostedListing(), {.detail_limit = 0});
  const std::string shop = pinduoduo::ShopFields(0, R"({"username":"店主","mall_id":1,)");
  const int at_once = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string cookie = "PASS_ID=bench";
    const auto result = pinduoduo::SubmitListing(cookie, listing, shop, {.pictures_at_once = at_once});
    if (result.answer.find("goods_id") == std::string::npos) state.SkipWithError("submission failed");
  }
  state.SetLabel(at_once == 1 ? "one picture at a time" : std::to_string(at_once) + " pictures at once");
}
BENCHMARK(BM_SubmitListing)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Milliseconds of CPU time the whole process spent in `work` (Qt scales large
// pictures on several threads, so the thread's own time would flatter us).
template <typename Work>
double CpuMs(Work&& work) {
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  work();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
}

// bench/pillow_pictures.py --serve as a child process: one line in names a
// case, one line out is the CPU milliseconds Pillow spent on it.
class PillowServer {
 public:
  explicit PillowServer(const std::filesystem::path& folder) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    // The system interpreter: python3-pil installs Pillow for it, whatever
    // other python3 comes first on the PATH.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string script = std::string(QV_SOURCE_DIR) + "/bench/pillow_pictures.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execlp(python.c_str(), python.c_str(), script.c_str(), folder.c_str(), "--serve", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = ::fdopen(to_child[1], "w");
    from_ = ::fdopen(from_child[0], "r");
  }
  ~PillowServer() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // CPU milliseconds of one run; negative when Pillow is not there.
  double Run(const std::string& name) {
    if (!to_ || !from_) return -1;
    std::fprintf(to_, "%s\n", name.c_str());
    std::fflush(to_);
    char line[64];
    if (!std::fgets(line, sizeof line, from_)) return -1;
    return std::atof(line);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? -1 : times[times.size() / 2];
}

// Our picture work and Pillow's on the very same files, run by run in turns,
// so that whatever else loads the machine weighs on both alike.
void CompareWithPillow() {
  constexpr int kRounds = 15;
  const std::filesystem::path folder = BenchFolder();
  for (const auto& c : Cases()) platform::WriteWholeFile(folder / c.file, c.bytes);
  const QImage pixels = testing::DecodeImage(Cases()[0].bytes);

  struct Row {
    std::string name;
    std::size_t input_kb;
    std::function<void()> ours;
    std::vector<double> our_ms, pillow_ms;
  };
  std::vector<Row> rows;
  for (const auto& c : Cases()) {
    rows.push_back({c.name, c.bytes.size() / 1024, [&c] {
                      std::string picture = c.bytes;
                      pinduoduo::PreparePicture(picture, c.kind);
                    }, {}, {}});
  }
  const platform::PictureProcessor processor(Processing().settings);
  rows.push_back({"process_800", Processing().picture.size() / 1024,
                  [&processor] { benchmark::DoNotOptimize(processor.Process(Processing().picture)); }, {}, {}});
  rows.push_back({"encode", static_cast<std::size_t>(pixels.sizeInBytes() / 1024),
                  [&pixels] { benchmark::DoNotOptimize(platform::EncodeJpegPicture(pixels)); }, {}, {}});

  PillowServer pillow(folder);
  for (Row& row : rows) {  // warm-up of both sides
    row.ours();
    pillow.Run(row.name);
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Row& row : rows) {
      row.our_ms.push_back(CpuMs(row.ours));
      const double theirs = pillow.Run(row.name);
      if (theirs >= 0) row.pillow_ms.push_back(theirs);
    }
  }
  std::printf("\nPicture work, CPU time, median of %d interleaved runs on the same files\n"
              "(ratio = Pillow / ours; above 1 means we are faster)\n", kRounds);
  std::printf("%-24s %10s %10s %10s %8s\n", "case", "input kB", "ours ms", "Pillow ms", "ratio");
  for (const Row& row : rows) {
    const double ours = Median(row.our_ms);
    if (row.pillow_ms.empty()) {
      std::printf("%-24s %10zu %10.2f %10s %8s\n", row.name.c_str(), row.input_kb, ours, "n/a", "n/a");
    } else {
      const double theirs = Median(row.pillow_ms);
      std::printf("%-24s %10zu %10.2f %10.2f %8.2f\n", row.name.c_str(), row.input_kb, ours, theirs, theirs / ours);
    }
  }
  if (rows.front().pillow_ms.empty()) std::printf("(Pillow side did not run: /usr/bin/python3 with python3-pil is needed)\n");
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  // The text watermark needs the font machinery of a GUI application, the
  // preview a dialog.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithPillow();
  return 0;
}
