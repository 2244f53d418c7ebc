#include "commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "appfiles/program_folders.h"
#include "appfiles/startup.h"
#include "goods_actions.h"
#include "check_command.h"
#include "command_log.h"
#include "command_support.h"
#include "command_stores.h"
#include "history/upload_history.h"
#include "launcher/edition.h"
#include "launcher/file_version.h"
#include "pinduoduo/store/goods_list_utils.h"
#include "pinduoduo/store/goods_query.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/rule_controls.h"
#include "pinduoduo/upload/shop_fields.h"
#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "sessions/cookie_files.h"
#include "sessions/local_line_server.h"
#include "sessions/login_checks.h"
#include "sessions/stores.h"
#include "status_command.h"
#include "stop_signals.h"
#include "upload_progress.h"

namespace qorvalin::app {
namespace {

namespace fs = std::filesystem;

// Every page of the store's goods: the query ends at the first empty page.
constexpr std::string_view kAllPages = "1000";

}  // namespace

// The store the arguments name (the default store without --store).
std::optional<ChosenStore> ChooseStore(const CommandLine& line, const appfiles::Folders& folders) {
  const std::optional<std::vector<sessions::Store>> stores = StoreList(folders);
  if (!stores) return std::nullopt;
  const std::optional<sessions::Store> store = StoreNamed(*stores, line.store);
  if (!store) return std::nullopt;
  return ChosenStore{*store, sessions::FilesOfStore(folders, store->id)};
}

// The store's session for runs without a window; "" says so on standard error.
std::string StoreSession(const ChosenStore& chosen) {
  if (!Readable("店铺「" + chosen.store.name + "」的登录信息文件", chosen.files.cookie_file)) return {};
  std::string cookie = sessions::ReadCookieText(chosen.files.cookie_file);
  if (cookie.empty()) Say(std::string(pinduoduo::kStatusNoStore) + " (店铺「" + chosen.store.name + "」)");
  return cookie;
}

// The rules of a settings file, or why the file cannot be used.
std::optional<pinduoduo::UploadSettings> ReadRules(const std::filesystem::path& file, bool must_exist) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (!must_exist) return pinduoduo::SettingsFrom({});
    Say("设置文件不存在: " + file.string());
    return std::nullopt;
  }
  std::string why;
  const std::optional<std::string> bytes = platform::ReadWholeFile(file, &why);
  if (!bytes) {
    Say("设置文件无法读取: " + file.string() + " (" + why + ")");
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

// The data files the paths name, folders' files in natural name order;
// nothing (and the reason on standard error) when a path does not exist or a
// folder holds no data file. A file that cannot be a pending-list line (a line
// break in its name) or is no regular file is left out and named in `refused`.
std::optional<std::vector<std::string>> DataFiles(const std::vector<std::string>& paths,
                                                  std::vector<pinduoduo::RefusedDataFile>& refused) {
  std::vector<std::string> files;
  for (const std::string& given : paths) {
    std::error_code ec;
    const fs::path path = fs::absolute(platform::ToPath(given), ec);
    if (ec || !fs::exists(path, ec)) {
      Say("路径不存在: " + given);
      return std::nullopt;
    }
    if (!fs::is_directory(path, ec)) {
      const std::string file = path.lexically_normal().string();
      std::string problem = pinduoduo::PendingLineProblem(file);
      if (problem.empty() && !fs::is_regular_file(path, ec)) problem = "不是普通文件";
      if (!problem.empty()) refused.push_back({file, std::move(problem)});
      else files.push_back(file);
      continue;
    }
    const fs::path folder = path.lexically_normal();
    std::vector<pinduoduo::RefusedDataFile> left_out;
    const std::vector<std::string> names = pinduoduo::DataFileNames(folder, &left_out);  // natural name order
    refused.insert(refused.end(), left_out.begin(), left_out.end());
    if (names.empty() && left_out.empty()) {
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
  arguments.files = DataFiles(line.paths, arguments.refused);
  if (!arguments.files) return std::nullopt;
  for (const pinduoduo::RefusedDataFile& file : arguments.refused) Say("没有读取 " + pinduoduo::RefusalText(file));
  if (arguments.files->empty()) {
    Say(std::string(no_files));
    return std::nullopt;
  }
  return arguments;
}

namespace {

int RunUpload(const CommandLine& line, const appfiles::Folders& folders) {
  const std::optional<ChosenStore> chosen = ChooseStore(line, folders);
  if (!chosen) return kExitRefused;
  const bool own_settings = !line.settings.has_value();
  const fs::path settings_file = own_settings ? chosen->files.settings_file : platform::ToPath(*line.settings);
  std::optional<pinduoduo::UploadSettings> settings = ReadRules(settings_file, !own_settings);
  if (!settings) return kExitRefused;
  // The scheduler that started us chose the time; the paths are files, never
  // "path$$title" lines.
  settings->scheduled = false;
  settings->rules.custom_titles = false;
  std::vector<pinduoduo::RefusedDataFile> refused;
  const std::optional<std::vector<std::string>> files = DataFiles(line.paths, refused);
  if (!files) return kExitRefused;
  if (!files->empty())
    Say("开始上传: 店铺「" + chosen->store.name + "」, " + std::to_string(files->size()) + " 个商品, 开始时间 " +
        LocalTimeText(std::chrono::system_clock::now()));
  for (const pinduoduo::RefusedDataFile& file : refused) Say("没有上传 " + pinduoduo::RefusalText(file));
  if (files->empty()) {
    Say("没有可上传的数据文件");
    return kExitRefused;
  }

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
  // The duplicate filter's memory is read and appended to by the run.
  if (!Readable("已上传商品记录", chosen->files.data_folder / platform::ToPath(pinduoduo::UploadMemory::kFileName)))
    return kExitRefused;
  // The seller's picture processing from the same settings file: a frame or
  // logo file that cannot be used keeps the run from starting.
  const pinduoduo::RunProcessing processing =
      pinduoduo::PrepareRunProcessing(pinduoduo::ReadPictureProcessingKinds(settings_file), settings->processing);
  if (!processing.problem.empty()) {
    Say(processing.problem + ",本次没有上传");
    return kExitRefused;
  }
  // From here a stop signal stops the run as the stop button does: the history
  // gets every record of it.
  LetStopSignalsStopTheWork();
  // The same history the store's window writes and shows.
  history::UploadHistory::Options history_options;
  history_options.on_problem = [](history::HistoryProblem, const std::string& text) { Say(text); };
  const std::shared_ptr<history::UploadHistory> history =
      history::UploadHistory::Open(history::UploadHistory::PathIn(chosen->files.data_folder), history_options);

  std::string pending;
  for (const std::string& file : *files) pending += file + "\r\n";
  UploadProgress progress({.log = stderr,
                           .json = line.json ? stdout : nullptr,
                           .terminal = StandardErrorIsTerminal(),
                           .total = static_cast<int>(files->size()),
                           .line_start = LogLineStart});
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
  std::string summary = progress.Summary(stopped);
  if (!refused.empty()) summary += ", 另有 " + std::to_string(refused.size()) + " 个文件没有上传(见上)";
  Say(summary);
  if (stopped) return kExitStopped;
  // A file left out is a product that did not go up; a halted run did not finish.
  return progress.failed() > 0 || progress.halted() || !refused.empty() ? kExitFailed : kExitDone;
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

  Say("获取商品列表: 店铺「" + chosen->store.name + "」, 开始时间 " + LocalTimeText(std::chrono::system_clock::now()));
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
  std::printf("%s\n", appfiles::DescribeProgramFiles(
                          appfiles::ProgramFilesFor(QCoreApplication::applicationDirPath().toStdString()))
                          .c_str());
  return kExitDone;
}

int RunCommandOrThrow(const CommandLine& line, int argc, char** argv) {
  if (line.command == Command::Help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitDone;
  }
  if (!line.problem.empty()) {
    Say("qorvalin: " + line.problem);
    Say(UsageText() + "详见 qorvalin --help");
    return kExitRefused;
  }
  // Qt's own warnings are lines of the log like ours.
  SayQtMessages();
  // The program's folder and Qt's own services, without asking for a display.
  // An upload draws text watermarks, which takes a GUI application: an
  // offscreen one, which needs no display either.
  std::unique_ptr<QCoreApplication> app;
  if (line.command == Command::Upload || line.command == Command::Check) {
    // The data folder first: one that cannot be made ends the command before
    // anything (the runtime folder below included) is written anywhere.
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      if (const std::string problem = appfiles::MakeProgramFiles(appfiles::ProgramFilesFor(program.parent_path()));
          !problem.empty()) {
        Say("qorvalin: " + problem);
        return kExitRefused;
      }
    }
    // A scheduler's environment (cron) has no runtime folder, and Qt's GUI
    // application asks for one at start (with a warning in the log every
    // night): it gets the program's own owner-only folder, the one the
    // program's channels use then.
    if (const QByteArray own = QFile::encodeName(sessions::ChannelFolder());
        !own.isEmpty() && qgetenv("XDG_RUNTIME_DIR") != own)
      qputenv("XDG_RUNTIME_DIR", own);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (line.command == Command::Version) return PrintVersion();
  const appfiles::ProgramFiles files = appfiles::ProgramFilesFor(QCoreApplication::applicationDirPath().toStdString());
  if (const std::string problem = appfiles::MakeProgramFiles(files); !problem.empty()) {
    Say("qorvalin: " + problem);
    return kExitRefused;
  }
  const appfiles::Folders& folders = files.folders;
  if (line.command == Command::Upload) return RunUpload(line, folders);
  if (line.command == Command::Check) return RunCheck(line, folders);
  if (line.command == Command::Goods && line.goods_action != GoodsAction::None) {
    const std::optional<ChosenStore> chosen = ChooseStore(line, folders);
    return chosen ? RunGoodsAction(line, {chosen->store, chosen->files, Say, RunStoppable}) : kExitRefused;
  }
  if (line.command == Command::Goods) return RunGoods(line, folders);
  if (line.command == Command::Status) return RunStatus(line, folders);
  return kExitRefused;
}

}  // namespace

int RunCommand(const CommandLine& line, int argc, char** argv) {
  int status = kExitFailed;
  try {
    status = RunCommandOrThrow(line, argc, argv);
  } catch (const std::exception& error) {
    // Whatever went wrong is said in a sentence, never as a crash.
    Say(std::string("qorvalin: ") + error.what());
  }
  // A stop signal at any moment of a command ends it as stopped.
  return StopSignalsReceived() > 0 ? kExitStopped : status;
}

}  // namespace qorvalin::app
