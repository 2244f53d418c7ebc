// The launcher and the store windows' program as the seller starts them: both
// built programs in a run folder of their own, windows offscreen.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "sessions/store_window_requests.h"
#include "sessions/stores.h"
#include "support/sandbox.h"

namespace qorvalin {
namespace {

namespace fs = std::filesystem;

class StoreWindowsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every address the programs reach, the store pages included, is the sandbox's.
    testing::Sandbox::Shared();
    // Not below /tmp: a run folder in a temporary folder gets a warning box.
    const char* output = std::getenv("QV_TEST_OUTPUT");
    const fs::path base = output != nullptr ? fs::path(output) : fs::current_path();
    fs::create_directories(base);
    dir_ = std::make_unique<QTemporaryDir>(QString::fromStdString((base / "store-windows-XXXXXX").string()));
    ASSERT_TRUE(dir_->isValid());
    root_ = dir_->path().toStdString();
    run_ = root_ / "run";
    home_ = root_ / "home";
    fs::create_directories(run_);
    fs::create_directories(home_ / "Desktop");
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& [from, to] : {std::pair{QV_PROGRAM, "qorvalin"}, std::pair{QV_STORES_PROGRAM, "qorvalin-stores"}}) {
      std::error_code ec;
      fs::create_hard_link(from, run_ / to, ec);
      if (ec) fs::copy_file(from, run_ / to, ec);
      ASSERT_FALSE(ec) << ec.message();
    }
    ASSERT_TRUE(sessions::AddStore(appfiles::FoldersFor(run_), "二店").ok);
  }

  // Windows offscreen, channels in this test's own runtime folder.
  QProcessEnvironment Environment(bool exit_after_show) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home_.string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (exit_after_show) env.insert("QORVALIN_EXIT_AFTER_SHOW", "1");
    return env;
  }

  // What the file holds once `marker` is in it (or the time is up).
  static std::string WaitForText(const fs::path& file, std::string_view marker, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
      text = platform::ReadWholeFile(file).value_or("");
      if (text.find(marker) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  fs::path root_, run_, home_;
};

// `qorvalin --pinduoduo --store NAME`: the launcher shows and starts the store
// windows' program beside it, which shows that store's window.
TEST_F(StoreWindowsProgramTest, TheLauncherOpensAStoresWindowInTheStoreWindowsProgram) {
  const fs::path output = root_ / "output";
  QProcess launcher;
  launcher.setProcessEnvironment(Environment(true));
  // The store windows' program writes to the launcher's output and error files.
  launcher.setStandardOutputFile(QString::fromStdString(output.string()));
  launcher.setStandardErrorFile(QString::fromStdString((root_ / "errors").string()));
  launcher.start(QString::fromStdString((run_ / "qorvalin").string()), {"--pinduoduo", "--store", "二店"});
  ASSERT_TRUE(launcher.waitForFinished(60000));
  EXPECT_EQ(launcher.exitCode(), 0);
  const std::string text = WaitForText(output, "store-window-shown-ms", 60000);
  EXPECT_NE(text.find("main-window-shown-ms"), std::string::npos) << text;
  EXPECT_NE(text.find(" pinduoduo 2\n"), std::string::npos) << text;
}

// With the launcher closed, a later start hands its request to the running
// store windows' program and ends without a window of its own.
TEST_F(StoreWindowsProgramTest, ALaterStartReachesTheStoreWindowsProgram) {
  QProcess stores;
  stores.setProcessEnvironment(Environment(false));
  stores.start(QString::fromStdString((run_ / "qorvalin-stores").string()), {"--pinduoduo"});
  ASSERT_TRUE(stores.waitForStarted(10000));
  // Its channel, from the runtime folder it was given (which, deep down, gives
  // way to a short folder of its own).
  const fs::path channel = [this] {
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home_.string()));
    const std::string name = sessions::StoreWindowsProgramChannelName().toStdString();
    if (before) qputenv("XDG_RUNTIME_DIR", *before);
    else qunsetenv("XDG_RUNTIME_DIR");
    return fs::path(name);
  }();
  ASSERT_FALSE(channel.empty());
  bool listening = false;
  for (int i = 0; i < 600 && !listening && stores.state() == QProcess::Running; ++i) {
    listening = fs::exists(channel);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(listening) << stores.readAllStandardError().toStdString();

  QProcess later;
  later.setProcessEnvironment(Environment(true));  // a launcher that showed would say so and end
  later.start(QString::fromStdString((run_ / "qorvalin").string()), {"--weidian"});
  ASSERT_TRUE(later.waitForFinished(60000));
  EXPECT_EQ(later.exitCode(), 0);
  EXPECT_EQ(later.readAllStandardOutput().toStdString(), "");  // no launcher window
  EXPECT_EQ(stores.state(), QProcess::Running);
  stores.kill();
  stores.waitForFinished(10000);
}

}  // namespace
}  // namespace qorvalin
