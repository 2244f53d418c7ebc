#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The component downloader of every start: the published list of component
// files is compared with the copies on disk by size; missing or changed files
// are downloaded, and ZIP archives among them unpacked into ConfigRoot.
namespace qorvalin::launcher {

// LoadingWindow's caption; "  (i/n)" is appended per entry.
inline constexpr std::string_view kLoadingCaption = "正在加载文件,请稍候...";

// One entry of the list as the note page delivers it: the note text sits in
// a JSON string, so its quotes arrive as backslash + quote ("#引号" is a quote).
inline constexpr std::string_view kComponentPattern =
    R"(path=\\#引号(.*?)\\#引号 filelength=\\#引号(\d+)\\#引号 title=\\#引号(.*?)\\#引号)";

// Shown once per start when an archive could not be unpacked because 7za is
// not installed; the archive is unpacked on a later start once it is.
inline constexpr std::string_view kNoSevenZipNotice = "未找到解压程序7za,部分组件未能解压。安装p7zip-full后重新启动软件即可。";

// The login tool is the one component kept in DataFolder.
inline constexpr std::string_view kLoginToolName = "gatekin.exe";

struct ComponentEntry {
  std::string path;        // download address
  std::string filelength;  // expected size in bytes, decimal digits
  std::string title;       // file name on disk
};

// Every entry of the list text, in order (pattern above, letter case ignored).
std::vector<ComponentEntry> ParseComponentList(std::string_view list_text);

// True when the title can only name a file directly inside its folder: not
// empty, no "/" or "\", no ":", no "..", not ".", no control character.
bool IsBareFileName(std::string_view title);

// "正在加载文件,请稍候...  (i/n)".
std::string LoadingCaption(int index, int count);

// Size in bytes of the file's data; -1 when there is no such regular file.
long long FileSizeOnDisk(const std::filesystem::path& path);

// The record beside an archive that says it was unpacked completely: the
// folder's "." + title + ".unpacked". It names the archive's size and time of
// change, so a replaced archive has a stale record.
std::filesystem::path UnpackRecordPath(const std::filesystem::path& archive);
// True when the record matches the archive as it is now.
bool UnpackRecordCurrent(const std::filesystem::path& archive);

// The most bytes a download of an entry announcing `filelength` may take: the
// announced size plus a small margin (1 % + 64 kB); 2 GB when unreadable.
long long DownloadLimit(std::string_view filelength);

// What the window shows while the sync runs. Called on the sync's thread;
// a window forwards each call to its own thread.
class ComponentSyncObserver {
 public:
  virtual ~ComponentSyncObserver() = default;
  virtual void CaptionChanged(const std::string& caption) = 0;
  // A download starts: the bar goes to range 0..1000, position 0.
  virtual void DownloadStarted() = 0;
  virtual void ProgressChanged(int permille) = 0;
  // Something the user must know about the components (kNoSevenZipNotice);
  // reported at most once per sync.
  virtual void NoticeShown(const std::string& text) { (void)text; }
};

enum class EntryOutcome {
  Current,         // size matches: nothing fetched
  Downloaded,      // fetched (and unpacked when it is an archive)
  Unpacked,        // a current archive whose last unpacking never finished, unpacked now
  DownloadFailed,  // unreachable, refused, stalled, disk full: tried again next start
  ExtractFailed,   // 7za is missing, or the archive would not unpack or is too large:
                   // tried again next start (its unpack record is missing)
  UnsafeTitle,     // the title is no bare file name: skipped
  Stopped,         // the sync was stopped before or during this entry
};

struct EntryReport {
  ComponentEntry entry;
  std::filesystem::path target;  // empty for an unsafe title
  EntryOutcome outcome = EntryOutcome::Current;
};

struct ComponentSyncOptions {
  std::filesystem::path config_root;
  std::filesystem::path data_folder;
  std::string list_address;  // the note page; empty = no list, nothing done
  ComponentSyncObserver* observer = nullptr;
  std::stop_token stop = {};
  int timeout_seconds = 30;  // each phase of the list fetch and of each download
  std::filesystem::path seven_zip = "7za";
};

struct ComponentSyncReport {
  std::vector<EntryReport> entries;
};

// The list page's text, converted from UTF-8 to what GBK holds; "" when the
// address is empty or the page cannot be fetched.
std::string FetchComponentList(const ComponentSyncOptions& options);

// Brings the files of the list text up to date (everything after the fetch).
ComponentSyncReport SyncComponents(std::string_view list_text, const ComponentSyncOptions& options);

// FetchComponentList, then SyncComponents. Never throws; failures only show in
// the report.
ComponentSyncReport ComponentSync(const ComponentSyncOptions& options);

}  // namespace qorvalin::launcher
