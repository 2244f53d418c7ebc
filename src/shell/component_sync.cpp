/*
 * Brings the program's components up to date from a list fetched over HTTP. ComponentSync fetches
 * the list text, and ParseComponentList splits it into an address, a length and a title per entry.
 * SyncComponents then walks the entries in order, tells the observer about each one and adds one
 * report row per entry. SyncEntry skips a file whose size on disk already matches; otherwise it
 * downloads the file and unpacks archives into the config root.
 */
#include "shell/component_sync.h"

#include "platform/archive.h"
#include "platform/file_io.h"
#include "script/regex_matcher.h"
#include "web/download.h"
#include "web/http_object_fetch.h"
#include "web/text_helpers.h"

#include <system_error>

namespace qorvalin::shell {

namespace fs = std::filesystem;

std::vector<ComponentEntry> ParseComponentList(std::string_view list_text) {
  std::vector<ComponentEntry> entries;
  script::RegexMatcher matcher;
  // A pattern that cannot be compiled gives an empty list, so nothing is synced.
  if (!matcher.create(kComponentPattern, list_text,
                      {.case_sensitive = false, .multiline = false, .global = true, .quote_marker = true})) {
    return entries;
  }
  const int count = matcher.match_count();
  entries.reserve(static_cast<std::size_t>(count));
  // Matches are numbered from 1; submatches 1 to 3 are the address, the length text and the title.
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
  // Any "..", even inside a name like "a..b", is refused, as is every slash, backslash, colon and
  // control byte.
  if (title.empty() || title == "." || title.find("..") != std::string_view::npos) return false;
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Index 2 of 5 appends "  (2/5)" to the caption.
std::string LoadingCaption(int index, int count) {
  return std::string(kLoadingCaption) + "  (" + std::to_string(index) + "/" + std::to_string(count) + ")";
}

long long FileSizeOnDisk(const fs::path& path) {
  std::error_code ec;
  // Gives -1 for a missing file, a folder or any error, so such a target is always fetched.
  if (!fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

std::string FetchComponentList(const ComponentSyncOptions& options) {
  // With no address the text is empty, and SyncComponents reports no entries.
  if (options.list_address.empty()) return {};
  web::HttpObjectFetchResult page = web::HttpObjectFetch(
      options.list_address, {.timeout_seconds = options.timeout_seconds, .stop = options.stop});
  return page.body.empty() ? std::string() : web::Utf8ToAnsi(page.body);
}

namespace {

EntryOutcome SyncEntry(const ComponentEntry& entry, const fs::path& target, const ComponentSyncOptions& options) {
  // The size on disk is compared as text, so a listed length with leading
  // zeros never counts as current and is fetched again.
  const long long size = FileSizeOnDisk(target);
  if (size >= 0 && std::to_string(size) == entry.filelength) return EntryOutcome::Current;

  // The old file stays until the new one is complete and takes its place.
  ComponentSyncObserver* observer = options.observer;
  if (observer != nullptr) observer->DownloadStarted();
  web::DownloadResult download = web::DownloadToFile(
      entry.path, target,
      {.progress = [observer](int permille) {
         if (observer != nullptr) observer->ProgressChanged(permille);
       },
       .stop = options.stop,
       .timeout_seconds = options.timeout_seconds});
  // Stop is checked before the result, so an abandoned download reports Stopped rather than
  // DownloadFailed.
  if (options.stop.stop_requested()) return EntryOutcome::Stopped;
  if (!download.ok) return EntryOutcome::DownloadFailed;

  // The archive stays in ConfigRoot after unpacking, so its size check passes
  // next start and it is neither fetched nor unpacked again.
  if (entry.title.find(".zip") != std::string::npos) {
    // Any title containing ".zip" anywhere counts as an archive and is unpacked over existing
    // files in the config root.
    platform::ExtractResult unpacked = platform::ExtractArchive(
        target, options.config_root, {.overwrite = true, .stop = options.stop, .seven_zip = options.seven_zip});
    if (unpacked.outcome == platform::ExtractOutcome::Stopped) return EntryOutcome::Stopped;
    if (unpacked.outcome != platform::ExtractOutcome::Extracted) return EntryOutcome::ExtractFailed;
  }
  return EntryOutcome::Downloaded;
}

}  // namespace

ComponentSyncReport SyncComponents(std::string_view list_text, const ComponentSyncOptions& options) {
  ComponentSyncReport report;
  const std::vector<ComponentEntry> entries = ParseComponentList(list_text);
  const int count = static_cast<int>(entries.size());
  report.entries.reserve(entries.size());
  for (int i = 1; i <= count; ++i) {
    const ComponentEntry& entry = entries[static_cast<std::size_t>(i - 1)];
    // Every entry gets its row before any check, so the report has one row per listed entry in
    // list order. The target stays empty for skipped entries.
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
    // Only the entry titled kLoginToolName goes to the data folder; every other file goes to the
    // config root.
    const fs::path& folder = entry.title == kLoginToolName ? options.data_folder : options.config_root;
    row.target = folder / platform::ToPath(entry.title);
    row.outcome = SyncEntry(entry, row.target, options);
  }
  return report;
}

ComponentSyncReport ComponentSync(const ComponentSyncOptions& options) {
  return SyncComponents(FetchComponentList(options), options);
}

}  // namespace qorvalin::shell
