#include "launcher/update_check.h"

#include "appfiles/scrambler_keys.h"
#include "appfiles/startup.h"
#include "appfiles/text_scrambler.h"
#include "launcher/edition.h"
#include "platform/file_io.h"
#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "platform/window_count.h"
#include "web/http_fetch.h"
#include "web/http_object_fetch.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qorvalin::launcher {

namespace fs = std::filesystem;

namespace {

void CreateIfMissing(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) fs::create_directory(folder, ec);
}

std::string PathText(const fs::path& path) {
  const auto u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

}  // namespace

bool WriteUpdateIni(const fs::path& config_root, const UpdateIniValues& values) {
  const fs::path ini = config_root / platform::ToPath(kUpdateIniName);
  struct Entry {
    std::string_view section, key;
    const std::string& value;
  };
  const Entry entries[] = {
      {"更新软件名", "软件名字", values.product_name},
      {"更新文件目录", "更新文件名", values.program_path},
      {"文件版本", "版本号", values.file_version},
      {"文件版本", "图标", values.icon_address},
  };
  bool all = true;
  for (const Entry& e : entries) {
    all = platform::WriteProfileString(ini, e.section, e.key, appfiles::Scramble(e.value, appfiles::UpdateIniKey)) && all;
  }
  return all;
}

std::string PublishedVersion(std::string_view version_file_body) {
  // The body is ANSI text; a scrambled text is plain hex digits and a tag.
  const std::string plain = appfiles::Unscramble(platform::GbkToUtf8(version_file_body), appfiles::VersionKey);
  return platform::TextBetween(plain, "|Tessaran|", "&");
}

std::string FetchVersionFile(std::string_view address, int timeout_seconds, std::stop_token stop) {
  if (address.empty()) return {};
  std::string body = web::HttpFetch(address, {.timeout_seconds = timeout_seconds, .stop = stop}).body;
  if (body.empty() && !stop.stop_requested()) {
    body = web::HttpObjectFetch(address, {.timeout_seconds = timeout_seconds, .stop = stop}).body;
  }
  // A body cut short by the stop is no published version.
  return stop.stop_requested() ? std::string() : body;
}

bool StartUpdater(const fs::path& updater) {
  // Started directly: handing a file that cannot run to the desktop's opener
  // would open it in some viewer and still end the program.
  const QFileInfo info(QString::fromStdString(PathText(updater)));
  if (!info.isFile() || !info.isExecutable()) return false;
  return QProcess::startDetached(info.absoluteFilePath(), {});
}

UpdateAction DecideUpdate(std::string_view published, std::string_view build_version, int window_count) {
  // Only a version that was really read may start the updater: an unreachable
  // site or an unreadable file would otherwise end every start, offline for good.
  if (published.empty()) return UpdateAction::NoVersion;
  if (published == build_version) return UpdateAction::Continue;
  return window_count >= 2 ? UpdateAction::AskToClose : UpdateAction::StartUpdater;
}

UpdateCheckResult CheckPublishedVersion(const UpdateCheckOptions& options) {
  const appfiles::Folders& folders = options.folders;
  CreateIfMissing(folders.data_folder);
  CreateIfMissing(folders.browser_cache_folder);
  CreateIfMissing(folders.settings_folder);

  WriteUpdateIni(folders.config_root, {
                                          .product_name = std::string(kEdition1Name),
                                          .program_path = PathText(options.program_file),
                                          .file_version = options.file_version,
                                          .icon_address = options.icon_address,
                                      });

  UpdateCheckResult result;
  result.published =
      PublishedVersion(FetchVersionFile(options.version_address, options.timeout_seconds, options.stop));
  // Windows are only counted when an update is due.
  const int windows = (result.published.empty() || result.published == appfiles::BuildVersion)
                          ? 0
                          : platform::CountWindowsByClass(kUpdateWindowClass);
  result.action = DecideUpdate(result.published, appfiles::BuildVersion, windows);
  return result;
}

void HandOverUpdate(UpdateCheckResult& result, const UpdateCheckOptions& options) {
  if (result.action == UpdateAction::AskToClose) {
    if (options.show_message) options.show_message(std::string(kCloseBeforeUpdate));
  } else if (result.action == UpdateAction::StartUpdater) {
    const fs::path updater = options.folders.config_root / platform::ToPath(kUpdaterName);
    const bool started = options.start_updater ? options.start_updater(updater) : StartUpdater(updater);
    if (!started) {
      // Ending now would leave the user with neither the program nor the update.
      result.updater_missing = true;
      if (options.show_message) options.show_message(std::string(kUpdaterMissing));
      return;
    }
  } else {
    return;
  }
  if (options.end_process) {
    options.end_process();
  } else {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

UpdateCheckResult UpdateCheck(const UpdateCheckOptions& options) {
  UpdateCheckResult result = CheckPublishedVersion(options);
  HandOverUpdate(result, options);
  return result;
}

}  // namespace qorvalin::launcher
