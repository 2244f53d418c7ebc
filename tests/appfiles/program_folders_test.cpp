/*
 * Tests how ProgramFilesFor chooses between keeping files beside the program (portable) and under
 * the user's data home (installed), how that home is derived, and how MakeProgramFiles creates the
 * folders or explains why it cannot. The fixture builds program folders inside a temporary root.
 * As root, it hands those folders to the nobody user and makes the mode choice in a child process
 * running as that user. Otherwise root, who may write anywhere, would treat a read-only folder as
 * writable. Each table-driven test tags its failures with the case name.
 */
#include "appfiles/program_folders.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include "platform/file_io.h"
#include "support/other_user.h"

namespace qorvalin::appfiles {
namespace {

namespace fs = std::filesystem;

class ProgramFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path().toStdString();
    // Another user must reach the program folders below it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Both the data home and the home point inside the temporary root, so installed mode never
    // touches the real user's folders.
    places_ = {.data_home = (root_ / "data").string(), .home = (root_ / "home").string()};
  }

  // A program folder holding what `with` names: "config" (ConfigRoot),
  // "marker" (portable.txt), "read-only" (no write permission).
  fs::path ProgramFolder(const std::string& name, std::initializer_list<std::string_view> with) {
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    bool read_only = false;
    for (std::string_view what : with) {
      if (what == "config") fs::create_directory(FoldersFor(dir).config_root);
      if (what == "marker") EXPECT_TRUE(platform::WriteWholeFile(dir / kPortableMarker, ""));
      if (what == "read-only") read_only = true;
    }
    // Run as root, the folder is that of the user the choice is made as.
    if (const auto user = testing::Nobody())
      EXPECT_EQ(::chown(dir.c_str(), user->uid, user->gid), 0);
    // Nobody gets write permission and the group gets nothing, so the folder is read-only for the
    // user the choice is made as.
    if (read_only) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
    return dir;
  }

  // The mode this process would choose for `dir`; run as another user where
  // this one may write everywhere (root), so that a read-only folder is one.
  std::optional<FilesMode> ModeAsAnOrdinaryUser(const fs::path& dir) {
    if (::geteuid() != 0) return ProgramFilesFor(dir, places_).mode;
    const std::optional<testing::OtherUser> nobody = testing::Nobody();
    // A missing nobody account gives nullopt, which the test reports as a failure through its
    // assertion rather than skipping the case.
    if (!nobody) return std::nullopt;
    testing::OtherUserProcess child(*nobody, [&](int report) {
      // The child reports its choice as a single byte through the report descriptor, 'p' for
      // portable and 'i' for installed, and exits with 0 only if that byte was written.
      const char mode = ProgramFilesFor(dir, places_).mode == FilesMode::Portable ? 'p' : 'i';
      return ::write(report, &mode, 1) == 1 ? 0 : 1;
    });
    if (!child.started()) return std::nullopt;
    // A child that failed or wrote anything other than exactly one byte yields nullopt, never a
    // guessed mode.
    if (child.Wait() != 0) return std::nullopt;
    const std::string reported = child.Reported();
    if (reported.size() != 1) return std::nullopt;
    return reported == "p" ? FilesMode::Portable : FilesMode::Installed;
  }

  QTemporaryDir tmp_;
  fs::path root_;
  UserPlaces places_;
};

TEST_F(ProgramFolders, TheProgramFolderOrTheUsersDataFolder) {
  const fs::path installed = root_ / "data" / "qorvalin";
  const struct {
    const char* name;
    std::initializer_list<std::string_view> with;
    FilesMode mode;
  } cases[] = {
      {"unpacked copy in use", {"config"}, FilesMode::Portable},
      {"fresh folder", {}, FilesMode::Installed},
      {"marked", {"marker"}, FilesMode::Portable},
      {"under usr", {"config", "read-only"}, FilesMode::Installed},
      {"marked read-only", {"marker", "read-only"}, FilesMode::Portable},
  };
  for (const auto& c : cases) {
    const fs::path dir = ProgramFolder(c.name, c.with);
    const std::optional<FilesMode> mode = ModeAsAnOrdinaryUser(dir);
    ASSERT_TRUE(mode.has_value()) << c.name << ": no ordinary user to run as";
    EXPECT_EQ(*mode, c.mode) << c.name;
    // Root may write to this folder, so in this process the choice would not match the mode the
    // case expects.
    if (::geteuid() == 0 && std::string_view(c.name) == "under usr") continue;  // root may write there
    const ProgramFiles files = ProgramFilesFor(dir, places_);
    // In installed mode the run folder is the data home followed by "qorvalin".
    EXPECT_EQ(files.folders.run_dir, c.mode == FilesMode::Portable ? dir : installed) << c.name;
    EXPECT_EQ(files.folders.config_root, files.folders.run_dir / "软件配置") << c.name;
    EXPECT_EQ(files.problem, "") << c.name;
  }
}

TEST_F(ProgramFolders, TheDataHomeFollowsTheBaseDirectoryRules) {
  const fs::path dir = ProgramFolder("program", {});
  const struct {
    UserPlaces places;
    fs::path root;  // empty: no folder can be named
  } cases[] = {
      {{.data_home = "/srv/数据", .home = "/home/u"}, "/srv/数据/qorvalin"},
      {{.data_home = "", .home = "/home/u"}, "/home/u/.local/share/qorvalin"},
      {{.data_home = "relative/data", .home = "/home/u"}, "/home/u/.local/share/qorvalin"},
      {{.data_home = "", .home = ""}, ""},
  };
  for (const auto& c : cases) {
    const ProgramFiles files = ProgramFilesFor(dir, c.places);
    EXPECT_EQ(files.mode, FilesMode::Installed);
    EXPECT_EQ(files.folders.run_dir, c.root) << c.places.data_home;
    // A problem is reported exactly when no folder can be named.
    EXPECT_EQ(files.problem.empty(), !c.root.empty()) << files.problem;
    if (!c.root.empty()) EXPECT_NE(DescribeProgramFiles(files).find(c.root.string()), std::string::npos);
  }
}

TEST_F(ProgramFolders, AnInstalledProgramMakesAnOwnerOnlyFolderOnFirstStart) {
  // The home is created only after the choice, so ProgramFilesFor does not need the home folder to
  // exist yet.
  const ProgramFiles files = ProgramFilesFor(ProgramFolder("program", {}), {.data_home = "", .home = (root_ / "home").string()});
  fs::create_directory(root_ / "home");
  ASSERT_EQ(MakeProgramFiles(files), "");
  // The intermediate folders it creates get owner-only permissions as well, not just the run
  // folder.
  for (const fs::path& made : {root_ / "home/.local", root_ / "home/.local/share", files.folders.run_dir})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  EXPECT_TRUE(fs::is_directory(files.folders.config_root));
  EXPECT_TRUE(fs::is_directory(files.folders.data_folder));
  EXPECT_EQ(MakeProgramFiles(files), "");  // the second start finds it
}

TEST_F(ProgramFolders, AFolderThatCannotBeMadeIsSaidAndNothingIsWritten) {
  ASSERT_TRUE(platform::WriteWholeFile(root_ / "a file", "x"));
  std::vector<std::pair<UserPlaces, std::string>> cases = {
      {{.data_home = (root_ / "a file" / "share").string(), .home = ""}, "路径中有一项不是文件夹"},
      {{.data_home = "", .home = ""}, "HOME"},
  };
  // As root, a read-only home would still be writable, so this case runs only for ordinary users.
  if (::geteuid() != 0) {  // root writes into a read-only folder
    fs::create_directory(root_ / "read-only home");
    fs::permissions(root_ / "read-only home", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({{.data_home = "", .home = (root_ / "read-only home").string()}, "没有写入权限"});
  }
  const fs::path program = ProgramFolder("program", {});
  for (const auto& [places, says] : cases) {
    const std::string problem = MakeProgramFiles(ProgramFilesFor(program, places));
    EXPECT_NE(problem.find(says), std::string::npos) << problem;
  }
  // Nothing went anywhere else: not beside the program, not into the home.
  EXPECT_TRUE(fs::is_empty(program));
  if (fs::exists(root_ / "read-only home")) EXPECT_TRUE(fs::is_empty(root_ / "read-only home"));
}

}  // namespace
}  // namespace qorvalin::appfiles
