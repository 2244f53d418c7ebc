#pragma once

// The commands without a window, started as the built program in a child
// process without any display, against the sandbox marketplace on loopback:
// a run folder of the test's own with three stores (the default store and
// "二店" logged in, "三店" never), and the default store's rules.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "appfiles/startup.h"
#include "pinduoduo/upload/rule_controls.h"
#include "pinduoduo/upload/window_settings.h"
#include "sessions/cookie_files.h"
#include "sessions/stores.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/sandbox_sessions.h"

namespace qorvalin::cli_test {

namespace fs = std::filesystem;
using testing::Sandbox;

inline constexpr std::string_view kFirstCookie = "PASS_ID=sbx-cli-1; api_uid=one";

struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    sandbox_->ClearLog();
    sandbox_->ClearFaults();
    testing::ResetPinduoduoUpload();
    testing::ResetPinduoduoStore();
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    // The program works in the folder it lives in: a link of the built program
    // in a folder of this test's own.
    const fs::path run_dir = root_ / "run";
    fs::create_directories(run_dir);
    program_ = run_dir / "qorvalin";
    std::error_code ec;
    fs::create_hard_link(QV_PROGRAM, program_, ec);
    if (ec) fs::copy_file(QV_PROGRAM, program_, ec);
    ASSERT_FALSE(ec) << ec.message();
    folders_ = appfiles::FoldersFor(run_dir);
    ASSERT_TRUE(sessions::AddStore(folders_, "二店").ok);
    ASSERT_TRUE(sessions::AddStore(folders_, "三店").ok);  // never logged in
    WriteSession(sessions::kDefaultStoreId, kFirstCookie);
    WriteSession(2, testing::kSecondStoreCookie);
    // The default store's rules as its window left them: no pause between products.
    WriteRules(sessions::FilesOfStore(folders_, sessions::kDefaultStoreId).settings_file, {});
    WriteRules(sessions::FilesOfStore(folders_, 2).settings_file, {});
  }
  void TearDown() override {
    sandbox_->ClearFaults();
    testing::ReleaseUploadHang();
  }

  void WriteSession(int store, std::string_view cookie) {
    const fs::path file = sessions::FilesOfStore(folders_, store).cookie_file;
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(sessions::WriteCookieFile(file, cookie));
  }

  static void WriteRules(const fs::path& file, std::vector<pinduoduo::ControlSetting> more) {
    more.push_back({pinduoduo::ControlKind::Edit, "编辑框大象发布_上传延迟", pinduoduo::EncodeEditText("0")});
    ASSERT_TRUE(pinduoduo::WriteWindowSettings(file, more));
  }

  // `count` products with one picture of each kind, in their own folder.
  fs::path Products(const std::string& name, int count) {
    const fs::path folder = root_ / name;
    const auto files =
        testing::WriteDemoData(folder, {.products = count, .main_pictures = 1, .colour_pictures = 1, .detail_pictures = 0});
    EXPECT_EQ(files.size(), static_cast<std::size_t>(count));
    return folder;
  }

  // A display-less environment: no X11, no Wayland, no Qt platform chosen.
  static QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) env.remove(name);
    return env;
  }

  void Start(QProcess& child, const QStringList& arguments) const {
    child.setProcessEnvironment(Environment());
    child.start(QString::fromStdString(program_.string()), arguments);
    ASSERT_TRUE(child.waitForStarted(10000));
  }

  static Result Collect(QProcess& child) {
    EXPECT_TRUE(child.waitForFinished(120000));
    Result result;
    result.exit_code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.out = child.readAllStandardOutput().toStdString();
    result.err = child.readAllStandardError().toStdString();
    return result;
  }

  Result Run(const QStringList& arguments) const {
    QProcess child;
    Start(child, arguments);
    return Collect(child);
  }

  static QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

  static std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
      lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));  // throws when a line is no JSON
      start = end + 1;
    }
    EXPECT_EQ(start, out.size()) << "the last line ends too";
    return lines;
  }

  int Submissions() const { return static_cast<int>(testing::SubmittedListings().size()); }

  // Waits until the sandbox has seen a request to the path.
  bool WaitForRequest(std::string_view path, int ms = 30000) const {
    for (int waited = 0; waited < ms; waited += 20) {
      for (const auto& r : sandbox_->Requests())
        if (r.path == path) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Sandbox* sandbox_ = nullptr;
  QTemporaryDir dir_;
  fs::path root_;
  fs::path program_;
  appfiles::Folders folders_;
};

}  // namespace qorvalin::cli_test
