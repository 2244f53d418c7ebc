#include "launcher/component_sync.h"

#include "platform/archive.h"
#include "platform/file_io.h"
#include "platform/program_file.h"
#include "script/regex_matcher.h"
#include "web/download.h"
#include "web/http_object_fetch.h"
#include "web/text_helpers.h"

#include <charconv>
#include <chrono>
#include <system_error>

namespace qorvalin::launcher {

namespace fs = std::filesystem;

std::vector<ComponentEntry> ParseComponentList(std::string_view list_text) {
  std::vector<ComponentEntry> entries;
  script::RegexMatcher matcher;
  if (!matcher.create(kComponentPattern, list_text,
                      {.case_sensitive = false, .multiline = false, .global = true, .quote_marker = true})) {
    return entries;
  }
  const int count = matcher.match_count();
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    entries.push_back({
        .path = matcher.get_submatch(i, 1),
        .filelength = matcher.get_submatch(i, 2),
        .title = matcher.get_submatch(i, 3),
    });
  }
  return entries;
}

bool IsBareFileName(std::string_view title) {
  if (title.empty() || title == "." || title.find("..") != std::string_view::npos) return false;
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string LoadingCaption(int index, int count) {
  return std::string(kLoadingCaption) + "  (" + std::to_string(index) + "/" + std::to_string(count) + ")";
}

long long FileSizeOnDisk(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

std::string FetchComponentList(const ComponentSyncOptions& options) {
  if (options.list_address.empty()) return {};
  web::HttpObjectFetchResult page = web::HttpObjectFetch(
      options.list_address, {.timeout_seconds = options.timeout_seconds, .stop = options.stop});
  return page.body.empty() ? std::string() : web::Utf8ToAnsi(page.body);
}

fs::path UnpackRecordPath(const fs::path& archive) {
  return archive.parent_path() / ("." + archive.filename().string() + ".unpacked");
}

namespace {

// "size change-time" of the archive as it is now; "" when it cannot be read.
std::string ArchiveStamp(const fs::path& archive) {
  std::error_code ec;
  const long long size = FileSizeOnDisk(archive);
  const auto changed = fs::last_write_time(archive, ec);
  if (size < 0 || ec) return {};
  return std::to_string(size) + " " + std::to_string(changed.time_since_epoch().count()) + "\n";
}

}  // namespace

bool UnpackRecordCurrent(const fs::path& archive) {
  const std::string stamp = ArchiveStamp(archive);
  return !stamp.empty() && platform::ReadWholeFile(UnpackRecordPath(archive)).value_or("") == stamp;
}

long long DownloadLimit(std::string_view filelength) {
  long long size = 0;
  const auto [end, error] = std::from_chars(filelength.data(), filelength.data() + filelength.size(), size);
  constexpr long long kUnknown = 2LL << 30;
  if (error != std::errc() || end != filelength.data() + filelength.size() || size > kUnknown) return kUnknown;
  return size + size / 100 + 64 * 1024;
}

namespace {

struct SyncState {
  bool seven_zip_missing_told = false;
};

// Unpacks the archive into ConfigRoot; only a complete unpacking is recorded,
// so any other end is tried again next start.
EntryOutcome Unpack(const fs::path& archive, const ComponentSyncOptions& options, SyncState& state,
                    EntryOutcome success) {
  std::error_code ec;
  fs::remove(UnpackRecordPath(archive), ec);
  platform::ExtractResult unpacked = platform::ExtractArchive(
      archive, options.config_root, {.overwrite = true, .stop = options.stop, .seven_zip = options.seven_zip});
  if (unpacked.outcome == platform::ExtractOutcome::Stopped) return EntryOutcome::Stopped;
  if (unpacked.outcome == platform::ExtractOutcome::NotStarted && !state.seven_zip_missing_told) {
    state.seven_zip_missing_told = true;
    if (options.observer != nullptr) options.observer->NoticeShown(std::string(kNoSevenZipNotice));
  }
  if (unpacked.outcome != platform::ExtractOutcome::Extracted || unpacked.files_failed > 0) {
    return EntryOutcome::ExtractFailed;
  }
  // Written whole (temporary file and rename) after the last file is in place.
  const std::string stamp = ArchiveStamp(archive);
  if (stamp.empty() || !platform::WriteWholeFile(UnpackRecordPath(archive), stamp)) return EntryOutcome::ExtractFailed;
  return success;
}

EntryOutcome SyncEntry(const ComponentEntry& entry, const fs::path& target, const ComponentSyncOptions& options,
                       SyncState& state) {
  const bool archive = entry.title.find(".zip") != std::string::npos;
  // The size on disk is compared as text, so a listed length with leading
  // zeros never counts as current and is fetched again.
  const long long size = FileSizeOnDisk(target);
  if (size >= 0 && std::to_string(size) == entry.filelength) {
    // A current archive whose unpacking never finished (7za missing or
    // failing, the program ended midway) is unpacked now.
    if (archive && !UnpackRecordCurrent(target)) return Unpack(target, options, state, EntryOutcome::Unpacked);
    // Copies fetched before programs were made runnable become so now.
    platform::SetModeByContent(target);
    return EntryOutcome::Current;
  }

  // The old file stays until the new one is complete and takes its place.
  ComponentSyncObserver* observer = options.observer;
  if (observer != nullptr) observer->DownloadStarted();
  web::DownloadResult download = web::DownloadToFile(
      entry.path, target,
      {.progress = [observer](int permille) {
         if (observer != nullptr) observer->ProgressChanged(permille);
       },
       .stop = options.stop,
       .timeout_seconds = options.timeout_seconds,
       .max_bytes = DownloadLimit(entry.filelength)});
  if (options.stop.stop_requested()) return EntryOutcome::Stopped;
  if (!download.ok) return EntryOutcome::DownloadFailed;

  // The archive stays in ConfigRoot after unpacking, so its size check passes
  // next start and, with its record, it is neither fetched nor unpacked again.
  if (archive) return Unpack(target, options, state, EntryOutcome::Downloaded);
  return EntryOutcome::Downloaded;
}

}  // namespace

ComponentSyncReport SyncComponents(std::string_view list_text, const ComponentSyncOptions& options) {
  ComponentSyncReport report;
  SyncState state;
  const std::vector<ComponentEntry> entries = ParseComponentList(list_text);
  const int count = static_cast<int>(entries.size());
  report.entries.reserve(entries.size());
  for (int i = 1; i <= count; ++i) {
    const ComponentEntry& entry = entries[static_cast<std::size_t>(i - 1)];
    EntryReport& row = report.entries.emplace_back(EntryReport{.entry = entry, .target = {}, .outcome = {}});
    if (options.stop.stop_requested()) {
      row.outcome = EntryOutcome::Stopped;
      continue;
    }
    if (options.observer != nullptr) options.observer->CaptionChanged(LoadingCaption(i, count));
    // A name from the network never leaves its folder.
    if (!IsBareFileName(entry.title)) {
      row.outcome = EntryOutcome::UnsafeTitle;
      continue;
    }
    const fs::path& folder = entry.title == kLoginToolName ? options.data_folder : options.config_root;
    row.target = folder / platform::ToPath(entry.title);
    row.outcome = SyncEntry(entry, row.target, options, state);
  }
  return report;
}

ComponentSyncReport ComponentSync(const ComponentSyncOptions& options) {
  return SyncComponents(FetchComponentList(options), options);
}

}  // namespace qorvalin::launcher
