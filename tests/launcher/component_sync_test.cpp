/*
 * Drives ComponentSync end to end against the shared sandbox server. Each test publishes a
 * component note and download files through the support helpers, prepares a config root and a data
 * folder in a fresh temporary directory, runs one or more syncs, and checks four things: the
 * outcome of each entry, the files left on disk, the /files/ requests the sandbox logged, and what
 * the Recorder observer saw. An entry whose local file already has the announced size counts as
 * current and is not fetched, so several tests run Sync twice to check the next start. Archives
 * are built with the real 7za program, and the last test checks ParseComponentList on its own.
 */
#include "launcher/component_sync.h"

#include "platform/file_io.h"
#include "platform/process_run.h"
#include "support/sandbox.h"
#include "support/sandbox_maker.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qorvalin::launcher {
namespace {

namespace fs = std::filesystem;
using testing::ComponentNoteEntry;
using testing::Sandbox;

// What a loading window would have shown.
class Recorder : public ComponentSyncObserver {
 public:
  // Each callback takes mutex_ before touching the public fields; the tests read those fields
  // without the lock, and only after ComponentSync has returned.
  void CaptionChanged(const std::string& caption) override {
    std::lock_guard lock(mutex_);
    captions.push_back(caption);
  }
  void DownloadStarted() override {
    std::lock_guard lock(mutex_);
    ++downloads_started;
    // Restarting at 0 lets each new download count up from zero without ProgressChanged flagging
    // it as going backwards.
    last_progress = 0;
  }
  void ProgressChanged(int permille) override {
    std::lock_guard lock(mutex_);
    // A value below the last one within the same download, or above 1000 (the whole file), marks
    // the run as out of order; 400 arriving after 600 sets the flag, for example.
    if (permille < last_progress || permille > 1000) progress_out_of_order = true;
    last_progress = permille;
  }
  void NoticeShown(const std::string& text) override {
    std::lock_guard lock(mutex_);
    notices.push_back(text);
  }
  std::vector<std::string> captions;
  std::vector<std::string> notices;
  int downloads_started = 0;
  // Starts at -1 so a test can tell that no progress was ever reported apart from a download that
  // reported 0.
  int last_progress = -1;
  bool progress_out_of_order = false;

 private:
  std::mutex mutex_;
};

class ComponentSyncTest : public ::testing::Test {
 protected:
  // Sandbox::Shared is one server for all tests, so its maker endpoints are reset first; creating
  // the data folder also creates the config root above it.
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetMakerEndpoints();
    fs::create_directories(data_folder());
  }
  fs::path root() const { return fs::path(dir_.path().toStdString()); }
  fs::path config_root() const { return root() / "软件配置"; }
  fs::path data_folder() const { return config_root() / "数据存放"; }
  std::string Url(const std::string& name) const { return sandbox_->Url("/files/" + name); }
  // Builds one note entry for a file served under /files/; the size is passed as text and the
  // title defaults to the file name.
  std::string Entry(const std::string& name, std::size_t size, const std::string& title = "") const {
    return ComponentNoteEntry(Url(name), std::to_string(size), title.empty() ? name : title);
  }
  // Runs one sync with the Recorder attached and an empty stop token; seven_zip defaults to plain
  // 7za, and a test can point it at a path where no program exists.
  ComponentSyncReport Sync(int timeout_seconds = 5, const fs::path& seven_zip = "7za") {
    return ComponentSync({.config_root = config_root(),
                          .data_folder = data_folder(),
                          .list_address = sandbox_->Url("/components/list.txt"),
                          .observer = &recorder_,
                          .stop = {},
                          .timeout_seconds = timeout_seconds,
                          .seven_zip = seven_zip});
  }
  // A real archive made by 7za of the given files.
  std::string MakeArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    // The sources go into their own src-<name> folder, and 7za runs inside it so the archive
    // stores bare file names; failures here are EXPECTs, so the test goes on and fails later on
    // the returned bytes.
    const fs::path src = root() / ("src-" + name);
    fs::create_directories(src);
    std::vector<std::string> args = {"a", "-tzip", (root() / name).string()};
    for (const auto& [file, bytes] : files) {
      EXPECT_TRUE(platform::WriteWholeFile(src / file, bytes));
      args.push_back(file);
    }
    EXPECT_EQ(platform::RunAndWait("7za", args, {.working_folder = src}).exit_code, 0);
    return Read(root() / name);
  }
  static unsigned ExecBits(const fs::path& p) {
    // Masks the permissions down to the three execute bits: 0100 means owner execute only, and 0
    // means none.
    return static_cast<unsigned>(fs::status(p).permissions()) & 0111u;
  }
  int FileRequests() const {
    int n = 0;
    // rfind at position 0 is a prefix test, so only requests for download files count, not the
    // list page.
    for (const auto& r : sandbox_->Requests()) n += r.path.rfind("/files/", 0) == 0 ? 1 : 0;
    return n;
  }
  // A missing file reads as "<missing>", which no expected content equals, so a comparison fails
  // with a readable value.
  std::string Read(const fs::path& p) const { return platform::ReadWholeFile(p).value_or("<missing>"); }
  // Every name in the folder tree, so a test can see that no partial file stayed.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root())) names.push_back(e.path().filename().string());
    // Sorted so the comparison does not depend on directory iteration order; folders appear by
    // their own names too.
    std::sort(names.begin(), names.end());
    return names;
  }

  QTemporaryDir dir_;
  Sandbox* sandbox_ = nullptr;
  Recorder recorder_;
};

TEST_F(ComponentSyncTest, ThreeEntriesCountUpInTheCaptionAndLandInTheirFolders) {
  const std::string engine(300000, 'e');  // large enough for several progress steps
  testing::SetDownloadFile("node.dll", engine);
  testing::SetDownloadFile("gatekin.exe", "login tool");
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "current.txt", "12345"));
  // The entries are wrapped in markup and split by <br> and a newline, so the parser must find
  // them anywhere in the note; current.txt already holds 5 bytes, matching its announced size.
  testing::SetComponentNote("<p>组件</p>" + Entry("node.dll", engine.size()) + "<br>" +
                            Entry("gatekin.exe", 10) + "\n" + Entry("current.txt", 5));

  ComponentSyncReport report = Sync();

  // One caption per entry, including the current one that is never fetched.
  EXPECT_EQ(recorder_.captions, (std::vector<std::string>{"正在加载文件,请稍候...  (1/3)", "正在加载文件,请稍候...  (2/3)",
                                                          "正在加载文件,请稍候...  (3/3)"}));
  ASSERT_EQ(report.entries.size(), 3u);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::Downloaded);
  EXPECT_EQ(report.entries[1].outcome, EntryOutcome::Downloaded);
  EXPECT_EQ(report.entries[2].outcome, EntryOutcome::Current);
  EXPECT_EQ(Read(config_root() / "node.dll"), engine);
  // The test expects gatekin.exe in the data folder rather than in the config root, unlike
  // node.dll.
  EXPECT_EQ(Read(data_folder() / "gatekin.exe"), "login tool");
  EXPECT_FALSE(fs::exists(config_root() / "gatekin.exe"));
  // The current file caused no request; the two others one each.
  EXPECT_EQ(FileRequests(), 2);
  EXPECT_EQ(recorder_.downloads_started, 2);
  // The last download ended at 1000 per mille, the whole file.
  EXPECT_EQ(recorder_.last_progress, 1000);
  EXPECT_FALSE(recorder_.progress_out_of_order);
}

TEST_F(ComponentSyncTest, ChangedFileIsReplacedAndZipUnpackedOverExistingFilesOnce) {
  // A real archive made by 7za.
  fs::path src = root() / "src";
  fs::create_directories(src / "插件");
  ASSERT_TRUE(platform::WriteWholeFile(src / "tool.exe", "new tool"));
  ASSERT_TRUE(platform::WriteWholeFile(src / "插件" / "a.txt", "plug-in"));
  // tool.exe and the folder 插件 are added by relative name from src, so unpacking into the config
  // root puts them at its top.
  ASSERT_EQ(platform::RunAndWait("7za", {"a", "-tzip", (root() / "tools.zip").string(), "tool.exe", "插件"},
                                 {.working_folder = src})
                .exit_code,
            0);
  const std::string zip = Read(root() / "tools.zip");
  testing::SetDownloadFile("tools.zip", zip);
  testing::SetDownloadFile("changed.txt", "the new text");
  // The old tool.exe is longer than the new one, so any tail left over from the old file would
  // show in the content check.
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "tool.exe", "old tool, longer than the new one"));
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "changed.txt", "old"));
  // changed.txt is announced as 12 bytes while the local copy has 3, so it is fetched again.
  testing::SetComponentNote(Entry("tools.zip", zip.size()) + Entry("changed.txt", 12));

  ComponentSyncReport first = Sync();
  ASSERT_EQ(first.entries.size(), 2u);
  EXPECT_EQ(first.entries[0].outcome, EntryOutcome::Downloaded);
  EXPECT_EQ(Read(config_root() / "tool.exe"), "new tool");
  EXPECT_EQ(Read(config_root() / "插件" / "a.txt"), "plug-in");
  // The archive is kept after unpacking; its size is what makes it current on the next start.
  EXPECT_EQ(Read(config_root() / "tools.zip"), zip);  // stays for next start's size check
  EXPECT_EQ(Read(config_root() / "changed.txt"), "the new text");

  // Next start: both are current, nothing is fetched or unpacked again.
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "tool.exe", "edited by the user"));
  // Clearing the log makes FileRequests count only the second run.
  sandbox_->ClearLog();
  // tools.zip still has its announced size and changed.txt now has 12 bytes, so both are current;
  // the edit made to tool.exe just before must survive.
  ComponentSyncReport second = Sync();
  EXPECT_EQ(second.entries[0].outcome, EntryOutcome::Current);
  EXPECT_EQ(second.entries[1].outcome, EntryOutcome::Current);
  EXPECT_EQ(FileRequests(), 0);
  EXPECT_EQ(Read(config_root() / "tool.exe"), "edited by the user");
}

TEST_F(ComponentSyncTest, FailedDownloadLeavesNoFileAndIsFetchedNextStart) {
  struct Case {
    const char* label;
    testing::Fault fault;
  };
  // Each fault applies to every /files/ request: a connection reset, a truncated body, an 8 second
  // stall against the 1 second timeout, or a redirect to a file that is not served.
  const Case cases[] = {
      {"reset mid body", {.kind = testing::FaultKind::ResetMidBody, .path_pattern = "/files/.*", .size = 200000}},
      {"truncated", {.kind = testing::FaultKind::TruncatedBody, .path_pattern = "/files/.*", .size = 200000}},
      {"stalled", {.kind = testing::FaultKind::Delay, .path_pattern = "/files/.*", .delay = std::chrono::seconds(8)}},
      {"not found", {.kind = testing::FaultKind::Redirect, .path_pattern = "/files/.*", .location = "/files/none"}},
  };
  testing::SetDownloadFile("big.bin", std::string(200000, 'b'));
  testing::SetComponentNote(Entry("big.bin", 200000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty config root, so a file left by an earlier case cannot make
    // big.bin current.
    fs::remove_all(config_root());
    fs::create_directories(data_folder());
    sandbox_->ClearFaults();
    sandbox_->AddFault(c.fault);
    const auto begin = std::chrono::steady_clock::now();
    ComponentSyncReport failed = Sync(/*timeout_seconds=*/1);
    // The stall must be cut short by the timeout: the server waits 8 seconds, the sync allows 1,
    // and the whole run must end within 6.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(6));
    ASSERT_EQ(failed.entries.size(), 1u);
    EXPECT_EQ(failed.entries[0].outcome, EntryOutcome::DownloadFailed);
    // Only the two folders may remain, with no partial or temporary copy of big.bin.
    EXPECT_EQ(Names(), (std::vector<std::string>{"数据存放", "软件配置"}));

    sandbox_->ClearFaults();
    // Without the fault, the next start fetches all 200000 bytes.
    EXPECT_EQ(Sync().entries[0].outcome, EntryOutcome::Downloaded);
    EXPECT_EQ(FileSizeOnDisk(config_root() / "big.bin"), 200000);
  }
}

TEST_F(ComponentSyncTest, HostileTitlesAreSkippedWithoutARequest) {
  testing::SetDownloadFile("x", "payload");
  std::string note;
  for (const char* title : {"../escape.txt", "/tmp/qv-absolute.txt", "sub/dir.txt", "sub\\dir.txt", "..", ".", "",
                            "C:evil.txt", "ok..txt"}) {
    // The announced size 7 equals the length of "payload", so only the title check can turn an
    // entry away.
    note += ComponentNoteEntry(Url("x"), "7", title) + " ";
  }
  testing::SetComponentNote(note);

  ComponentSyncReport report = Sync();
  // The test expects all nine titles to be rejected, including ok..txt and C:evil.txt.
  ASSERT_EQ(report.entries.size(), 9u);
  for (const EntryReport& row : report.entries) {
    EXPECT_EQ(row.outcome, EntryOutcome::UnsafeTitle) << row.entry.title;
  }
  // Zero requests shows that each title is rejected before anything is fetched.
  EXPECT_EQ(FileRequests(), 0);
  EXPECT_FALSE(fs::exists(root() / "escape.txt"));
  EXPECT_FALSE(fs::exists("/tmp/qv-absolute.txt"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"数据存放", "软件配置"}));
}

TEST_F(ComponentSyncTest, ArchiveThatWillNotUnpackChangesNothingElse) {
  // Bytes that are served as bad.zip but are no real archive.
  const std::string broken = "PK\x03\x04 this is no archive";
  testing::SetDownloadFile("bad.zip", broken);
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "tool.exe", "keep"));
  testing::SetComponentNote(Entry("bad.zip", broken.size()));
  ComponentSyncReport report = Sync();
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::ExtractFailed);
  // The failed unpack leaves the existing tool.exe untouched.
  EXPECT_EQ(Read(config_root() / "tool.exe"), "keep");

  // 7za missing from the machine.
  fs::remove(config_root() / "bad.zip");
  // This run has no observer and points seven_zip at a path where no program exists, so the unpack
  // cannot start at all.
  report = ComponentSync({.config_root = config_root(),
                          .data_folder = data_folder(),
                          .list_address = sandbox_->Url("/components/list.txt"),
                          .seven_zip = root() / "no-7za"});
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::ExtractFailed);
  EXPECT_EQ(Read(config_root() / "tool.exe"), "keep");
}

TEST_F(ComponentSyncTest, FailedUnpackIsUnpackedOnALaterStart) {
  // a-tool's content starts with #!, and after unpacking it is expected to carry the owner execute
  // bit.
  const std::string a = MakeArchive("a.zip", {{"a-tool", "#!/bin/sh\n"}});
  const std::string b = MakeArchive("b.zip", {{"b.txt", "b text"}});
  testing::SetDownloadFile("a.zip", a);
  testing::SetDownloadFile("b.zip", b);
  testing::SetComponentNote(Entry("a.zip", a.size()) + Entry("b.zip", b.size()));

  // 7za is not installed: both archives arrive, neither is unpacked, and the
  // user is told once.
  ComponentSyncReport first = Sync(5, root() / "no-7za");
  ASSERT_EQ(first.entries.size(), 2u);
  EXPECT_EQ(first.entries[0].outcome, EntryOutcome::ExtractFailed);
  EXPECT_EQ(first.entries[1].outcome, EntryOutcome::ExtractFailed);
  // Only one notice, although both archives failed to unpack.
  EXPECT_EQ(recorder_.notices, std::vector<std::string>{std::string(kNoSevenZipNotice)});
  EXPECT_FALSE(fs::exists(config_root() / "a-tool"));
  // No unpack record is written for an archive that was not unpacked; that missing record is what
  // makes a later start try again.
  EXPECT_FALSE(fs::exists(UnpackRecordPath(config_root() / "a.zip")));

  // A later start with 7za: the archives are current by size, yet unpacked.
  sandbox_->ClearLog();
  ComponentSyncReport second = Sync();
  EXPECT_EQ(second.entries[0].outcome, EntryOutcome::Unpacked);
  EXPECT_EQ(second.entries[1].outcome, EntryOutcome::Unpacked);
  // Both archives still have their announced sizes, so nothing is fetched; the missing record
  // alone causes the unpack.
  EXPECT_EQ(FileRequests(), 0);
  EXPECT_EQ(Read(config_root() / "b.txt"), "b text");
  EXPECT_EQ(ExecBits(config_root() / "a-tool"), 0100u);
  EXPECT_TRUE(UnpackRecordCurrent(config_root() / "a.zip"));
  // The notice list still holds only the one from the first run.
  EXPECT_EQ(recorder_.notices.size(), 1u);

  // Recorded: the next start leaves the unpacked files alone ...
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "b.txt", "edited"));
  // With the record current, the sync skips the unpack and keeps the edited b.txt.
  EXPECT_EQ(Sync().entries[1].outcome, EntryOutcome::Current);
  EXPECT_EQ(Read(config_root() / "b.txt"), "edited");
  // ... unless the record is stale: the archive was replaced since.
  ASSERT_TRUE(platform::WriteWholeFile(UnpackRecordPath(config_root() / "b.zip"), "1 1\n"));
  EXPECT_EQ(Sync().entries[1].outcome, EntryOutcome::Unpacked);
  // The stale record makes the sync unpack again, overwriting the edited b.txt.
  EXPECT_EQ(Read(config_root() / "b.txt"), "b text");
}

TEST_F(ComponentSyncTest, ComponentsThatRunAreFetchedAndMadeRunnable) {
  // A name with blanks and Chinese, a script by content.
  testing::SetDownloadFile("登录 tool.sh", "#!/bin/sh\nexit 0\n");
  // A copy fetched by an older version (no execute bit) that is current.
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "old-tool", "#!/bin/sh\n"));
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "notes.txt", "plain"));
  // old-tool already has its 10 announced bytes and is current, yet the sync still gives it the
  // execute bit; notes.txt is plain text and gets none.
  testing::SetComponentNote(Entry("登录 tool.sh", 17) + Entry("old-tool", 10) + Entry("notes.txt", 5));

  ComponentSyncReport report = Sync();
  ASSERT_EQ(report.entries.size(), 3u);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::Downloaded);
  EXPECT_EQ(Read(config_root() / "登录 tool.sh"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(ExecBits(config_root() / "登录 tool.sh"), 0100u);
  EXPECT_EQ(ExecBits(config_root() / "old-tool"), 0100u);
  EXPECT_EQ(ExecBits(config_root() / "notes.txt"), 0u);
  // Running the fetched script, from a path with a blank and Chinese in it, shows that both its
  // content and its execute bit work.
  EXPECT_EQ(platform::RunAndWait(config_root() / "登录 tool.sh").exit_code, 0);
}

TEST_F(ComponentSyncTest, DownloadLargerThanAnnouncedStopsAndKeepsTheOldFile) {
  testing::SetDownloadFile("engine.dll", std::string(500000, 'e'));
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "engine.dll", "old engine"));
  // The server sends 500000 bytes for an entry announced at 1000, well past the download limit.
  testing::SetComponentNote(Entry("engine.dll", 1000));
  EXPECT_EQ(Sync().entries[0].outcome, EntryOutcome::DownloadFailed);
  EXPECT_EQ(Read(config_root() / "engine.dll"), "old engine");
  // No partial download sits beside the kept file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"engine.dll", "数据存放", "软件配置"}));

  struct Case {
    const char* filelength;
    long long limit;
  };
  // Worked limits: 1000 allows 66546 bytes, 0010 counts as 10 and allows 65546, 0 still allows
  // 65536, and a size too large for any integer is capped at 2<<30.
  for (const Case& c : {Case{"1000", 1000 + 10 + 65536}, Case{"0010", 10 + 65536}, Case{"0", 65536},
                        Case{"99999999999999999999999", 2LL << 30}}) {
    EXPECT_EQ(DownloadLimit(c.filelength), c.limit) << c.filelength;
  }
}

TEST_F(ComponentSyncTest, UnusableListsGiveNoEntries) {
  const std::string list = sandbox_->Url("/components/list.txt");
  struct Case {
    const char* label;
    std::string address;
    std::string body;  // the list page, raw
  };
  // Port 1 gives an unreachable address and an empty address gives nothing to ask. The
  // plain-quoted entry is the form ParseComponentList rejects, the garbage body keeps its embedded
  // NUL because of the length 10, and none.txt is not served.
  const Case cases[] = {
      {"unreachable", "https://127.0.0.1:1/components/list.txt", ""},
      {"no address", "", ""},
      {"quotes not escaped", list, ComponentNoteEntry(Url("x"), "1", "x")},
      {"garbage", list, std::string("\xff\xfe\x00garbage", 10)},
      {"not found", sandbox_->Url("/components/none.txt"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The body is set in every case but only matters where the address points at the list page.
    testing::SetComponentListBody(c.body);
    ComponentSyncReport report = ComponentSync({.config_root = config_root(),
                                                .data_folder = data_folder(),
                                                .list_address = c.address,
                                                .observer = &recorder_,
                                                .timeout_seconds = 2});
    EXPECT_TRUE(report.entries.empty());
  }
  // Across all cases, no caption was shown and no file was asked for.
  EXPECT_TRUE(recorder_.captions.empty());
  EXPECT_EQ(FileRequests(), 0);
}

TEST_F(ComponentSyncTest, TenThousandEntriesAllCurrentFetchNothing) {
  ASSERT_TRUE(platform::WriteWholeFile(config_root() / "same.txt", "abc"));
  std::string note;
  // Ten thousand copies of the same current entry: duplicates are not merged, and each one is
  // checked and reported.
  for (int i = 0; i < 10000; ++i) note += Entry("same.txt", 3) + "\n";
  testing::SetComponentNote(note);
  ComponentSyncReport report = Sync();
  EXPECT_EQ(report.entries.size(), 10000u);
  EXPECT_EQ(recorder_.captions.back(), "正在加载文件,请稍候...  (10000/10000)");
  EXPECT_EQ(FileRequests(), 0);
}

TEST(ParseComponentList, MatchingRules) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> titles;
  };
  // Keys match whatever their case, quotes must be backslash-escaped, and filelength must be
  // digits, though it may be too large for any integer; any text between entries is skipped.
  const Case cases[] = {
      {"escaped quotes", R"(path=\"https://h/a\" filelength=\"10\" title=\"a.dll\")", {"a.dll"}},
      {"upper-case keys", R"(PATH=\"https://h/a\" FileLength=\"10\" TITLE=\"a.dll\")", {"a.dll"}},
      {"unescaped quotes", R"(path="https://h/a" filelength="10" title="a.dll")", {}},
      {"non-numeric size", R"(path=\"https://h/a\" filelength=\"ten\" title=\"a.dll\")", {}},
      {"huge size", R"(path=\"https://h/a\" filelength=\"99999999999999999999999\" title=\"a.dll\")", {"a.dll"}},
      {"text between entries",
       R"(x path=\"u1\" filelength=\"1\" title=\"一.txt\" <br/> path=\"u2\" filelength=\"2\" title=\"二.txt\" y)",
       {"一.txt", "二.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> titles;
    for (const ComponentEntry& e : ParseComponentList(c.text)) titles.push_back(e.title);
    EXPECT_EQ(titles, c.titles) << c.label;
  }
  // The path keeps its query string, and filelength keeps its leading zeros as raw text.
  std::vector<ComponentEntry> one = ParseComponentList(R"(path=\"https://h/a?x=1\" filelength=\"0010\" title=\"a\")");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].path, "https://h/a?x=1");
  EXPECT_EQ(one[0].filelength, "0010");
}

}  // namespace
}  // namespace qorvalin::launcher
