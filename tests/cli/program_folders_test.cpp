// Where the built program keeps its files, as a seller starts it: a copy in a
// folder of its own (portable) or one that has no place beside it (installed),
// and a data folder that cannot be made.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include "appfiles/program_folders.h"
#include "platform/file_io.h"

namespace qorvalin {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class ProgramFoldersCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    program_dir_ = root_ / "program";
    fs::create_directories(program_dir_);
    std::error_code ec;
    fs::create_hard_link(QV_PROGRAM, program_dir_ / "qorvalin", ec);
    if (ec) fs::copy_file(QV_PROGRAM, program_dir_ / "qorvalin", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(platform::WriteWholeFile(root_ / "a file", "x"));
  }

  Result Run(const QStringList& arguments, const std::string& data_home = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QORVALIN_ENDPOINTS", "XDG_DATA_HOME"}) env.remove(name);
    env.insert("HOME", QString::fromStdString((root_ / "home").string()));
    if (!data_home.empty()) env.insert("XDG_DATA_HOME", QString::fromStdString(data_home));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QString::fromStdString((program_dir_ / "qorvalin").string()), arguments);
    EXPECT_TRUE(child.waitForFinished(60000));
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            child.readAllStandardOutput().toStdString(), child.readAllStandardError().toStdString()};
  }

  // What lies beside the program file besides the program itself.
  std::vector<std::string> BesideTheProgram() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program_dir_))
      if (entry.path().filename() != "qorvalin") names.push_back(entry.path().filename().string());
    return names;
  }

  QTemporaryDir dir_;
  fs::path root_, program_dir_;
};

// A copy with no place of its own keeps everything in the user's data folder;
// one marked portable keeps it beside itself. --version says which and makes
// nothing; the first command makes the folder.
TEST_F(ProgramFoldersCommandTest, VersionSaysWhereAndTheFirstCommandMakesIt) {
  const fs::path installed = root_ / "home/.local/share/qorvalin";
  Result version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find("文件位置(安装版,本用户的数据文件夹): " + installed.string() + "\n"), std::string::npos)
      << version.out;
  EXPECT_FALSE(fs::exists(root_ / "home"));

  // Not logged in: refused, but the folder is there for the window to fill.
  const Result goods = Run({"goods", "--csv", QString::fromStdString((root_ / "goods.csv").string())});
  EXPECT_EQ(goods.exit_code, 2) << goods.err;
  EXPECT_NE(goods.err.find("店铺未登录"), std::string::npos) << goods.err;
  EXPECT_TRUE(fs::is_directory(installed / "软件配置/数据存放"));
  EXPECT_EQ(BesideTheProgram(), std::vector<std::string>{});

  ASSERT_TRUE(platform::WriteWholeFile(program_dir_ / appfiles::kPortableMarker, ""));
  version = Run({"--version"});
  EXPECT_NE(version.out.find("文件位置(便携版,程序所在的文件夹): " + program_dir_.string() + "\n"), std::string::npos)
      << version.out;
}

// A data folder that cannot be made: one sentence naming it and exit 2, for
// every command, and nothing written beside the program or anywhere else.
TEST_F(ProgramFoldersCommandTest, AFolderThatCannotBeMadeEndsTheCommandWithTwo) {
  const std::string under_a_file = (root_ / "a file" / "share").string();
  for (const QStringList& arguments :
       {QStringList{"upload", QString::fromStdString(root_.string())},
        QStringList{"goods", "--csv", QString::fromStdString((root_ / "goods.csv").string())}}) {
    const Result result = Run(arguments, under_a_file);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_NE(result.err.find("无法建立数据文件夹 " + under_a_file), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("路径中有一项不是文件夹"), std::string::npos) << result.err;
  }
  EXPECT_EQ(BesideTheProgram(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root_ / "home"));
  EXPECT_FALSE(fs::exists(root_ / "goods.csv"));
}

}  // namespace
}  // namespace qorvalin
