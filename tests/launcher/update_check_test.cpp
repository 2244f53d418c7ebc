/*
 * Checks the start-up update check, both in its parts and as a whole. PublishedVersion reads the
 * version out of a scrambled body, and DecideUpdate turns the published version, the own version
 * and the window count into an action. WriteUpdateIni stores what the updater needs,
 * FetchVersionFile and CheckPublishedVersion fetch from the sandbox server, and HandOverUpdate
 * starts the updater or reports it missing. Because the full check can end its process, the last
 * tests run it in a copy of this test program and watch it from outside.
 */
#include "launcher/update_check.h"

#include "appfiles/scrambler_keys.h"
#include "appfiles/startup.h"
#include "appfiles/text_scrambler.h"
#include "launcher/edition.h"
#include "platform/file_io.h"
#include "platform/profile_file.h"
#include "support/sandbox.h"
#include "support/sandbox_maker.h"
#include "web/endpoints.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace qorvalin::launcher {
namespace {

namespace fs = std::filesystem;
using testing::Sandbox;

TEST(PublishedVersion, ReadsTheTextBetweenTheMarkersOfTheRightKey) {
  struct Case {
    std::string body;
    std::string published;
  } cases[] = {
      {appfiles::Scramble("|Tessaran|1.0.3.5&", appfiles::VersionKey), "1.0.3.5"},
      {appfiles::Scramble("junk|Tessaran|1.0.3.4&tail", appfiles::VersionKey), "1.0.3.4"},
      {appfiles::Scramble("|Tessaran|1.0.3.4 &", appfiles::VersionKey), "1.0.3.4 "},  // exact text: the blank counts
      {appfiles::Scramble("|Tessaran|1.0.3.5&", appfiles::StateKey), ""},              // another key
      {appfiles::Scramble("1.0.3.5", appfiles::VersionKey), ""},                       // no markers
      {"|Tessaran|1.0.3.5&", ""},                                  // not scrambled at all
      {"", ""},
  };
  // The version is the exact text between |Tessaran| and the next &, and only a body scrambled
  // with VersionKey yields one; a plain or differently keyed body gives empty text.
  for (const Case& c : cases) EXPECT_EQ(PublishedVersion(c.body), c.published) << c.body;
}

TEST(DecideUpdate, OnlyAVersionReallyReadStartsTheUpdatePath) {
  // The third argument is the window count; equal versions continue whatever it is.
  EXPECT_EQ(DecideUpdate("1.0.3.4", "1.0.3.4", 5), UpdateAction::Continue);
  // No version read means no update, even with no window open.
  EXPECT_EQ(DecideUpdate("", "1.0.3.4", 0), UpdateAction::NoVersion);
  EXPECT_EQ(DecideUpdate("", "1.0.3.4", 3), UpdateAction::NoVersion);
  // A differing version with 0 or 1 windows starts the updater, while with 2 the user is asked to
  // close first.
  EXPECT_EQ(DecideUpdate("1.0.3.5", "1.0.3.4", 1), UpdateAction::StartUpdater);
  EXPECT_EQ(DecideUpdate("1.0.3.3", "1.0.3.4", 0), UpdateAction::StartUpdater);  // any difference
  EXPECT_EQ(DecideUpdate("1.0.3.5", "1.0.3.4", 2), UpdateAction::AskToClose);
}

TEST(WriteUpdateIni, FourScrambledValuesAndOtherLinesKept) {
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  const fs::path ini = root / "更新配置.ini";
  // The file is GBK text with CRLF lines, and its own section must survive the write.
  ASSERT_TRUE(platform::WriteGbkTextFile(ini, "[更新器]\r\n自己的=值\r\n"));
  ASSERT_TRUE(WriteUpdateIni(root, {.product_name = "Qorvalin",
                                    .program_path = "/opt/工具/qorvalin",
                                    .file_version = "1.1.0.1",
                                    .icon_address = "https://127.0.0.1/icon.png"}));
  auto read = [&](const char* section, const char* key) {
    // Each value is read back and unscrambled with UpdateIniKey.
    return appfiles::Unscramble(platform::ReadProfileString(ini, section, key), appfiles::UpdateIniKey);
  };
  EXPECT_EQ(read("更新软件名", "软件名字"), "Qorvalin");
  EXPECT_EQ(read("更新文件目录", "更新文件名"), "/opt/工具/qorvalin");
  EXPECT_EQ(read("文件版本", "版本号"), "1.1.0.1");
  EXPECT_EQ(read("文件版本", "图标"), "https://127.0.0.1/icon.png");
  EXPECT_EQ(platform::ReadProfileString(ini, "更新器", "自己的"), "值");
}

class FetchVersionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetMakerEndpoints();
  }
  int VersionRequests() const {
    int n = 0;
    // Only requests for the version file count.
    for (const auto& r : sandbox_->Requests()) n += r.path == "/bbh.txt" ? 1 : 0;
    return n;
  }
  Sandbox* sandbox_ = nullptr;
};

TEST_F(FetchVersionFileTest, SecondRequestOperationTakesOverWhenTheFirstGetsNothing) {
  testing::SetPublishedVersion("|Tessaran|1.0.3.5&");
  // The first request is reset before any answer, and the second attempt gets the body, so two
  // requests are logged.
  sandbox_->AddFault({.kind = testing::FaultKind::ResetBeforeAnswer, .path_pattern = "/bbh.txt", .times = 1});
  EXPECT_EQ(PublishedVersion(FetchVersionFile(sandbox_->Url("/bbh.txt"), 2)), "1.0.3.5");
  EXPECT_EQ(VersionRequests(), 2);
}

TEST_F(FetchVersionFileTest, NoAddressMakesNoRequest) {
  EXPECT_EQ(FetchVersionFile("", 2), "");
  EXPECT_EQ(VersionRequests(), 0);
}

TEST_F(FetchVersionFileTest, SilentOrTricklingSiteIsGivenUpWhenTheCheckIsStopped) {
  QTemporaryDir dir;
  const appfiles::Folders folders = appfiles::FoldersFor(dir.path().toStdString());
  fs::create_directories(folders.config_root);
  // Neither fault lets the 30 second timeout end the check within 3 seconds, so the stop requested
  // after 500 ms must end it.
  for (auto fault : {testing::VersionFileFault::Silent, testing::VersionFileFault::Trickle}) {
    testing::SetVersionFileFault(fault);
    std::stop_source limit;
    // Requests a stop after half a second; the jthread is joined when it leaves scope at the end
    // of each round.
    std::jthread timer([&limit] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      limit.request_stop();
    });
    const auto begin = std::chrono::steady_clock::now();
    const UpdateCheckResult result = CheckPublishedVersion({.folders = folders,
                                                            .program_file = "/opt/q",
                                                            .file_version = "1.1.0.1",
                                                            .icon_address = {},
                                                            .version_address = sandbox_->Url("/bbh.txt"),
                                                            .timeout_seconds = 30,
                                                            .stop = limit.get_token()});
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_EQ(result.action, UpdateAction::NoVersion);
    EXPECT_EQ(result.published, "");
    // The update ini comes before the request and is there whatever the site does.
    EXPECT_FALSE(platform::ReadProfileString(folders.config_root / "更新配置.ini", "文件版本", "版本号").empty());
  }
  // Clears the version file fault for later tests.
  testing::ResetMakerEndpoints();
}

TEST(HandOverUpdate, AnUpdaterThatCannotStartIsReportedAndStartUpGoesOn) {
  QTemporaryDir dir;
  const appfiles::Folders folders = appfiles::FoldersFor(dir.path().toStdString());
  const fs::path updater = folders.config_root / "updrava.exe";
  const fs::path trace = folders.run_dir / "updater-ran";
  // A missing file, a script without the execute bit, a folder, and an executable file that is no
  // script are all expected to fail to start; only an executable script starts.
  const struct {
    const char* label;
    std::function<void()> prepare;
    bool starts;
  } cases[] = {
      {"missing", [] {}, false},
      {"not executable", [&] { platform::WriteWholeFile(updater, "#!/bin/sh\ntouch '" + trace.string() + "'\n"); },
       false},
      {"a folder", [&] { fs::create_directories(updater); }, false},
      {"executable but no program",
       [&] {
         platform::WriteWholeFile(updater, "no program at all\n");
         fs::permissions(updater, fs::perms::owner_all);
       },
       false},
      {"a program",
       [&] {
         platform::WriteWholeFile(updater, "#!/bin/sh\ntouch '" + trace.string() + "'\n");
         fs::permissions(updater, fs::perms::owner_all);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folders.config_root);
    fs::create_directories(folders.config_root);
    c.prepare();
    std::vector<std::string> messages;
    int ends = 0;
    // The result comes in already decided as an update; the test expects updater_missing on it
    // exactly when the start fails.
    UpdateCheckResult result{.published = "1.0.3.5", .action = UpdateAction::StartUpdater};
    HandOverUpdate(result, {.folders = folders,
                            .show_message = [&](const std::string& text) { messages.push_back(text); },
                            .end_process = [&] { ++ends; }});
    // On success the process is ended once through end_process, and no message is shown.
    EXPECT_EQ(ends, c.starts ? 1 : 0);
    EXPECT_EQ(result.updater_missing, !c.starts);
    EXPECT_EQ(messages, c.starts ? std::vector<std::string>{} : std::vector<std::string>{"未找到更新程序,请稍后重试"});
    if (c.starts) {
      // The updater is detached, so its trace is polled for up to 2 seconds (100 rounds of 20 ms).
      for (int i = 0; i < 100 && !fs::exists(trace); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(fs::exists(trace));
    }
  }
}

// ---- the whole check in a child process ------------------------------------
//
// The check ends the process, so it runs in a copy of this test program
// started as a child; the parent watches its output, its exit and the
// updater's trace from outside. With no X11 display the window count is the
// number of running copies of the program file, so a second copy started
// beside the child plays the second open window.

constexpr char kRunDirVariable[] = "QV_UPDATE_CHECK_RUN_DIR";

// The child's part: the check as start-up runs it, with the message box
// written to the output instead of shown.
TEST(UpdateCheckChild, DISABLED_Run) {
  // Runs only when RunChild names it, because of the DISABLED_ prefix; the parent passes the run
  // folder through the environment.
  const char* run_dir = std::getenv(kRunDirVariable);
  ASSERT_NE(run_dir, nullptr);
  const appfiles::Folders folders = appfiles::FoldersFor(run_dir);
  // The maker site comes from web::GetEndpoints, which reads the endpoints file the parent chose
  // for this run.
  UpdateCheckResult result = UpdateCheck({
      .folders = folders,
      .program_file = fs::path(run_dir) / "qorvalin",
      .file_version = "1.1.0.1",
      .icon_address = "https://127.0.0.1/icon.png",
      .version_address = AddressOn(web::GetEndpoints().maker_site, "/bbh.txt"),
      .timeout_seconds = 2,
      .show_message = [](const std::string& text) {
        std::printf("update-child: message %s\n", text.c_str());
        // Flushed at once so the line reaches the parent even when the check ends the process
        // right after.
        std::fflush(stdout);
      },
  });
  // Printed only if the check returned; in the case where the updater starts, the expected output
  // is empty, so the process ends before this line.
  std::printf("update-child: continued %s\n", result.published.c_str());
  std::fflush(stdout);
}

// A second copy of the program that just stays open.
TEST(UpdateCheckChild, DISABLED_Hold) { std::this_thread::sleep_for(std::chrono::seconds(20)); }

class UpdateCheckProcessTest : public ::testing::Test {
 protected:
  // The running test binary is copied once per suite to serve as the child program; the folder is
  // held on the heap so it lives across all tests, and it is removed in TearDownTestSuite.
  static void SetUpTestSuite() {
    program_dir_ = new QTemporaryDir();
    program_ = fs::path(program_dir_->path().toStdString()) / "qorvalin-copy";
    fs::copy_file("/proc/self/exe", program_);
    fs::permissions(program_, fs::perms::owner_all);
  }
  static void TearDownTestSuite() {
    delete program_dir_;
    program_dir_ = nullptr;
  }
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetMakerEndpoints();
    // Each test gets its own run folder with the config root inside it.
    config_root_ = fs::path(run_dir_.path().toStdString()) / "软件配置";
    fs::create_directories(config_root_);
    // The updater leaves a trace, so its start can be seen from outside.
    updater_trace_ = fs::path(run_dir_.path().toStdString()) / "updater-ran";
    const fs::path updater = config_root_ / "updrava.exe";
    // The fake updater only touches the trace file, so its start shows from outside.
    ASSERT_TRUE(platform::WriteWholeFile(updater, "#!/bin/sh\ntouch '" + updater_trace_.string() + "'\n"));
    fs::permissions(updater, fs::perms::owner_all);
  }

  QProcessEnvironment ChildEnvironment(const fs::path& endpoints) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");  // the count falls back to running copies of the program
    env.insert(kRunDirVariable, QString::fromStdString(run_dir_.path().toStdString()));
    // Hands the child the given endpoints file through QORVALIN_ENDPOINTS.
    env.insert("QORVALIN_ENDPOINTS", QString::fromStdString(endpoints.string()));
    return env;
  }

  struct Outcome {
    int exit_code = -1;
    std::string output;  // the child's "update-child:" lines
  };
  Outcome RunChild(const fs::path& endpoints) const {
    QProcess child;
    child.setProcessEnvironment(ChildEnvironment(endpoints));
    child.start(QString::fromStdString(program_.string()),
                {"--gtest_filter=UpdateCheckChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    EXPECT_TRUE(child.waitForFinished(20000));
    Outcome outcome;
    // A crash or a kill gives -1, so only a normal exit can match the expected 0.
    outcome.exit_code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      // mid(14) drops the "update-child: " prefix, which is 14 characters long.
      if (line.startsWith("update-child: ")) outcome.output += line.mid(14).toStdString() + "\n";
    }
    return outcome;
  }
  bool UpdaterRan(bool expected) const {
    // The updater is started detached; when it should run, give it a moment
    // to leave its trace (the child has ended by now in any case).
    for (int i = 0; expected && i < 100 && !fs::exists(updater_trace_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(updater_trace_);
  }

  static QTemporaryDir* program_dir_;
  static fs::path program_;
  QTemporaryDir run_dir_;
  Sandbox* sandbox_ = nullptr;
  fs::path config_root_;
  fs::path updater_trace_;
};

QTemporaryDir* UpdateCheckProcessTest::program_dir_ = nullptr;
fs::path UpdateCheckProcessTest::program_;

TEST_F(UpdateCheckProcessTest, EachPathEndsOrContinuesAsPublished) {
  const fs::path on_sandbox = sandbox_->endpoints_file();
  const fs::path unreachable = fs::path(run_dir_.path().toStdString()) / "unreachable.ini";
  // Port 1 gives an unreachable maker site; the second file sets an empty maker site, which the
  // test expects to make no request at all.
  ASSERT_TRUE(sandbox_->WriteEndpointsFile(unreachable, {{"maker_site", "https://127.0.0.1:1"}}));
  const fs::path switched_off = fs::path(run_dir_.path().toStdString()) / "off.ini";
  ASSERT_TRUE(sandbox_->WriteEndpointsFile(switched_off, {{"maker_site", ""}}));

  struct Case {
    const char* label;
    std::string published_plain;  // "" = serve a body scrambled with another key
    fs::path endpoints;
    bool second_copy_open;
    std::string output;
    bool updater_runs;
    bool updater_present = true;
  };
  const Case cases[] = {
      {"equal", "|Tessaran|1.0.3.4&", on_sandbox, false, "continued 1.0.3.4\n", false},
      {"newer, one copy open", "|Tessaran|1.0.3.5&", on_sandbox, false, "", true},
      {"newer, two copies open", "|Tessaran|1.0.3.5&", on_sandbox, true, "message 请关闭软件后再进行更新\n", false},
      {"newer, updater missing", "|Tessaran|1.0.3.5&", on_sandbox, false,
       "message 未找到更新程序,请稍后重试\ncontinued 1.0.3.5\n", false, false},
      {"site unreachable", "|Tessaran|1.0.3.5&", unreachable, false, "continued \n", false},
      {"site switched off", "|Tessaran|1.0.3.5&", switched_off, false, "continued \n", false},
      {"foreign key", "", on_sandbox, false, "continued \n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(updater_trace_);
    // The updater is renamed aside for its one case and renamed back at the end of the round.
    if (!c.updater_present) fs::rename(config_root_ / "updrava.exe", config_root_ / "updrava.away");
    if (c.published_plain.empty()) {
      // The body is scrambled with StateKey, so PublishedVersion finds nothing in it.
      testing::SetVersionFileBody(appfiles::Scramble("|Tessaran|1.0.3.5&", appfiles::StateKey));
    } else {
      testing::SetPublishedVersion(c.published_plain);
    }
    QProcess holder;
    // The holder is a second running copy of the program, which the child counts as a second open
    // window.
    if (c.second_copy_open) {
      holder.setProcessEnvironment(ChildEnvironment(on_sandbox));
      holder.start(QString::fromStdString(program_.string()),
                   {"--gtest_filter=UpdateCheckChild.DISABLED_Hold", "--gtest_also_run_disabled_tests"});
      ASSERT_TRUE(holder.waitForStarted());
    }
    sandbox_->ClearLog();

    Outcome outcome = RunChild(c.endpoints);
    // Every path exits with code 0, including the one where the check ends the process.
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(UpdaterRan(c.updater_runs), c.updater_runs);
    // The update ini is written before the version is fetched, on every path.
    EXPECT_FALSE(platform::ReadProfileString(config_root_ / "更新配置.ini", "文件版本", "版本号").empty());
    // The check creates this folder on every path.
    EXPECT_TRUE(fs::is_directory(config_root_ / "配置文件"));
    if (c.endpoints == switched_off) {
      // An empty maker site makes no request at all.
      EXPECT_TRUE(sandbox_->Requests().empty());
    }
    if (c.second_copy_open) {
      holder.kill();
      holder.waitForFinished();
    }
    if (!c.updater_present) fs::rename(config_root_ / "updrava.away", config_root_ / "updrava.exe");
  }
}

}  // namespace
}  // namespace qorvalin::launcher
