#include "commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLockFile>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "appfiles/startup.h"
#include "history/upload_history.h"
#include "launcher/edition.h"
#include "launcher/file_version.h"
#include "pinduoduo/store/goods_list_utils.h"
#include "pinduoduo/store/goods_query.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/rule_controls.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "sessions/cookie_files.h"
#include "sessions/login_checks.h"
#include "sessions/stores.h"
#include "check_command.h"
#include "command_support.h"
#include "upload_progress.h"

namespace qorvalin::app {
namespace {

namespace fs = std::filesystem;

// Every page of the store's goods: the query ends at the first empty page.
constexpr std::string_view kAllPages = "1000";

// Signals received so far. The first asks the command to stop the way the stop
// button does; a second one ends the program at once.
std::atomic<int> stop_signals{0};

extern "C" void OnStopSignal(int) {
  if (stop_signals.fetch_add(1) > 0) std::_Exit(kExitStopped);
}

}  // namespace

void Say(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// Runs the body on a thread of its own while this thread watches for Ctrl+C
// and SIGTERM, which stop the body through its stop token. True when stopped.
// What the body throws is thrown again here, so the command fails with it
// (it never reads as a run that went well).
bool RunStoppable(const std::function<void(std::stop_token)>& body) {
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::jthread worker([&body, &ended](std::stop_token stop) {
    try {
      body(stop);
      ended.set_value();
    } catch (...) {
      ended.set_exception(std::current_exception());
    }
  });
  bool stopping = false;
  do {
    if (!stopping && stop_signals.load() > 0) {
      stopping = true;
      Say("收到停止信号,正在停止...");
      worker.request_stop();
    }
  } while (end.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  end.get();
  return stopping;
}

// The store the arguments name (the default store without --store).
std::optional<ChosenStore> ChooseStore(const CommandLine& line, const appfiles::Folders& folders) {
  const std::vector<sessions::Store> stores = sessions::ReadStores(folders.settings_folder);
  std::optional<sessions::Store> store =
      line.store ? sessions::FindStoreByName(stores, *line.store) : sessions::FindStoreById(stores, sessions::kDefaultStoreId);
  if (!store) {
    std::string known;
    for (const sessions::Store& s : stores) known += (known.empty() ? "" : ", ") + s.name;
    Say("没有名为「" + *line.store + "」的店铺(已有: " + known + ")");
    return std::nullopt;
  }
  return ChosenStore{*store, sessions::FilesOfStore(folders, store->id)};
}

// The store's session for runs without a window; "" says so on standard error.
std::string StoreSession(const ChosenStore& chosen) {
  std::string cookie = sessions::ReadCookieText(chosen.files.cookie_file);
  if (cookie.empty()) Say(std::string(pinduoduo::kStatusNoStore) + " (店铺「" + chosen.store.name + "」)");
  return cookie;
}

// The rules of a settings file, or why the file cannot be used.
std::optional<pinduoduo::UploadSettings> ReadRules(const fs::path& file, bool must_exist) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (!must_exist) return pinduoduo::SettingsFrom({});
    Say("设置文件不存在: " + file.string());
    return std::nullopt;
  }
  const std::optional<std::string> bytes = platform::ReadWholeFile(file);
  if (!bytes) {
    Say("设置文件无法读取: " + file.string());
    return std::nullopt;
  }
  const std::vector<pinduoduo::ControlSetting> values = pinduoduo::ReadAllWindowSettings(file);
  // A file of another encoding would be read as other names and values, and
  // the run would go out with rules nobody set.
  if (platform::Utf8ToGbk(platform::GbkToUtf8(*bytes)) != *bytes || values.empty()) {
    Say("设置文件不是 GBK 编码的拼多多窗口设置文件: " + file.string());
    return std::nullopt;
  }
  return pinduoduo::SettingsFrom(pinduoduo::RuleControlsFrom(values));
}

// The data files the paths name, folders' files in natural name order; nothing
// (and the reason on standard error) when a path does not exist or a folder
// holds no data file.
std::optional<std::vector<std::string>> DataFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& given : paths) {
    std::error_code ec;
    const fs::path path = fs::absolute(platform::ToPath(given), ec);
    if (ec || !fs::exists(path, ec)) {
      Say("路径不存在: " + given);
      return std::nullopt;
    }
    if (!fs::is_directory(path, ec)) {
      files.push_back(path.lexically_normal().string());
      continue;
    }
    const fs::path folder = path.lexically_normal();
    const std::vector<std::string> names = pinduoduo::DataFileNames(folder);  // natural name order
    if (names.empty()) {
      Say("文件夹中没有数据文件(*.json): " + given);
      return std::nullopt;
    }
    for (const std::string& name : names) files.push_back((folder / platform::ToPath(name)).string());
  }
  return files;
}

std::optional<ListingArguments> ReadListingArguments(const CommandLine& line, const appfiles::Folders& folders,
                                                     std::string_view no_files) {
  ListingArguments arguments;
  arguments.chosen = ChooseStore(line, folders);
  if (!arguments.chosen) return std::nullopt;
  const bool own_settings = !line.settings.has_value();
  arguments.settings_file = own_settings ? arguments.chosen->files.settings_file : platform::ToPath(*line.settings);
  arguments.settings = ReadRules(arguments.settings_file, !own_settings);
  if (!arguments.settings) return std::nullopt;
  // The scheduler that started us chose the time; the paths are files, never
  // "path$$title" lines.
  arguments.settings->scheduled = false;
  arguments.settings->rules.custom_titles = false;
  arguments.files = DataFiles(line.paths);
  if (!arguments.files) return std::nullopt;
  if (arguments.files->empty()) {
    Say(std::string(no_files));
    return std::nullopt;
  }
  return arguments;
}

namespace {

int RunUpload(const CommandLine& line, const appfiles::Folders& folders) {
  std::optional<ListingArguments> arguments = ReadListingArguments(line, folders, "没有可上传的数据文件");
  if (!arguments) return kExitRefused;
  auto& [chosen, settings_file, settings, files] = *arguments;

  // One upload of a store at a time: a second would send the same products again.
  std::error_code ec;
  fs::create_directories(chosen->files.upload_lock.parent_path(), ec);
  QLockFile lock(QString::fromStdString(chosen->files.upload_lock.string()));
  lock.setStaleLockTime(0);  // a run may take hours: only a lock whose program is gone is stale
  if (!lock.tryLock(0)) {
    // Held by another program, or not made at all (a full disk, no write
    // permission): each is said as what it is.
    if (lock.error() == QLockFile::LockFailedError)
      Say("店铺「" + chosen->store.name + "」已有一个上传在运行(店铺窗口或另一个 qorvalin upload),本次没有上传");
    else
      Say("无法建立上传锁文件(磁盘空间已满或没有写入权限): " + chosen->files.upload_lock.string() + ",本次没有上传");
    return lock.error() == QLockFile::LockFailedError ? kExitRefused : kExitFailed;
  }
  const std::string cookie = StoreSession(*chosen);
  if (cookie.empty()) return kExitRefused;
  // The seller's picture processing from the same settings file: a frame or
  // logo file that cannot be used keeps the run from starting.
  const pinduoduo::RunProcessing processing =
      pinduoduo::PrepareRunProcessing(pinduoduo::ReadPictureProcessingKinds(settings_file), settings->processing);
  if (!processing.problem.empty()) {
    Say(processing.problem + ",本次没有上传");
    return kExitRefused;
  }
  // The same history the store's window writes and shows.
  history::UploadHistory::Options history_options;
  history_options.on_problem = [](history::HistoryProblem, const std::string& text) { Say(text); };
  const std::shared_ptr<history::UploadHistory> history =
      history::UploadHistory::Open(history::UploadHistory::PathIn(chosen->files.data_folder), history_options);

  std::string pending;
  for (const std::string& file : *files) pending += file + "\r\n";
  Say("店铺「" + chosen->store.name + "」: " + std::to_string(files->size()) + " 个数据文件");
  UploadProgress progress({.log = stderr,
                           .json = line.json ? stdout : nullptr,
                           .terminal = StandardErrorIsTerminal(),
                           .total = static_cast<int>(files->size())});
  const bool stopped = RunStoppable([&](std::stop_token stop) {
    pinduoduo::UploadRun({.pending_text = pending,
                          .store_cookie = cookie,
                          .settings = [&settings] { return *settings; },
                          .observer = &progress,
                          .config_root = folders.config_root,
                          .data_folder = chosen->files.data_folder,
                          .clock = {},
                          .wait = {},
                          .stop = stop,
                          .history = history,
                          .store = chosen->store.name,
                          .processing = processing.processors,
                          .already_uploaded = line.again ? pinduoduo::AlreadyUploaded::SendAgain
                                                         : pinduoduo::AlreadyUploaded::Skip});
  });
  if (progress.not_logged_in()) {
    Say(std::string(pinduoduo::kStatusNoStore) + " (店铺「" + chosen->store.name + "」)");
    return kExitRefused;
  }
  Say(progress.Summary(stopped));
  if (stopped) return kExitStopped;
  return progress.failed() > 0 || progress.halted() ? kExitFailed : kExitDone;
}

// Gathers the query's rows.
class GoodsRows final : public pinduoduo::GoodsQueryObserver {
 public:
  void ClearRows() override { rows.clear(); }
  void AddRows(std::vector<pinduoduo::GoodsRow> page) override {
    for (auto& row : page) rows.push_back(std::move(row));
    Say("已获取 " + std::to_string(rows.size()) + " 件商品");
  }
  void Finished() override {}
  std::vector<pinduoduo::GoodsRow> rows;
};

int RunGoods(const CommandLine& line, const appfiles::Folders& folders) {
  const std::optional<ChosenStore> chosen = ChooseStore(line, folders);
  if (!chosen) return kExitRefused;
  const std::string cookie = StoreSession(*chosen);
  if (cookie.empty()) return kExitRefused;

  GoodsRows goods;
  bool logged_in = true;
  std::int64_t unanswered_page = 0;
  const bool stopped = RunStoppable([&](std::stop_token stop) {
    // An expired session answers the goods query like an empty store; the
    // account answer tells the two apart.
    logged_in = !pinduoduo::StoreId(sessions::FetchPinduoduoUserInfo(cookie, {.stop = stop})).empty();
    if (!logged_in || stop.stop_requested()) return;
    pinduoduo::GoodsQueryRun({.cookie = cookie,
                              .page_count = std::string(kAllPages),
                              .filter = {},
                              .observer = &goods,
                              .stop = stop,
                              .unanswered_page = &unanswered_page});
  });
  if (stopped) {
    Say("已停止,没有写入文件");
    return kExitStopped;
  }
  if (!logged_in) {
    Say(std::string(pinduoduo::kStatusNoStore) + " (店铺「" + chosen->store.name + "」)");
    return kExitRefused;
  }
  if (unanswered_page > 0) {
    // Part of the list is no list: the file would look complete and not be.
    Say("店铺「" + chosen->store.name + "」的商品列表第 " + std::to_string(unanswered_page) +
        " 页没有得到回答(请求被拒绝或失败),没有写入文件");
    return kExitFailed;
  }
  const fs::path csv = platform::ToPath(*line.csv);
  if (!platform::WriteWholeFile(csv, pinduoduo::GoodsCsv(goods.rows))) {
    Say("无法写入文件: " + *line.csv);
    return kExitFailed;
  }
  Say("已写入 " + std::to_string(goods.rows.size()) + " 件商品: " + *line.csv);
  return kExitDone;
}

int PrintVersion() {
  const std::string file_version =
      launcher::ReadFileVersion(QCoreApplication::applicationFilePath().toStdString());
  const launcher::EditionInfo edition = launcher::EditionFor(file_version, {});
  std::printf("qorvalin %s (%s, 版本%d, 文件版本 %s)\n", std::string(appfiles::BuildVersion).c_str(),
              edition.product_name.c_str(), edition.edition, file_version.empty() ? "?" : file_version.c_str());
  return kExitDone;
}

int RunCommandOrThrow(const CommandLine& line, int argc, char** argv) {
  if (line.command == Command::Help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitDone;
  }
  if (!line.problem.empty()) {
    Say("qorvalin: " + line.problem);
    Say("用法见 qorvalin --help");
    return kExitRefused;
  }
  // From here on a stop signal is the seller's stop request: one that comes
  // before the run starts stops it as soon as it starts.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  // The program's folder and Qt's own services, without asking for a display.
  // An upload draws text watermarks, which takes a GUI application: an
  // offscreen one, which needs no display either.
  std::unique_ptr<QCoreApplication> app;
  if (line.command == Command::Upload || line.command == Command::Check) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (line.command == Command::Version) return PrintVersion();
  const appfiles::Folders folders = appfiles::FoldersFor(QCoreApplication::applicationDirPath().toStdString());
  if (line.command == Command::Upload) return RunUpload(line, folders);
  if (line.command == Command::Goods) return RunGoods(line, folders);
  if (line.command == Command::Check) return RunCheck(line, folders);
  return kExitRefused;
}

}  // namespace

int RunCommand(const CommandLine& line, int argc, char** argv) {
  try {
    return RunCommandOrThrow(line, argc, argv);
  } catch (const std::exception& error) {
    // Whatever went wrong is said in a sentence, never as a crash.
    Say(std::string("qorvalin: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace qorvalin::app
