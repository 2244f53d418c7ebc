/*
 * Gives each test a fresh temporary run folder holding a config root with a data folder inside it,
 * laid out as the program expects, plus helpers that build cookie and data file paths there. Bytes
 * reads a whole file and yields "<absent>" when it cannot be read, so tests can tell a missing
 * file from an empty one. InstallLoginTool puts a shell script at the login tool's path.
 */
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_io.h"
#include "sessions/cookie_files.h"

namespace qorvalin::sessions {

// A run folder with the two working folders, as the program lays them out.
class SessionFolderTest : public ::testing::Test {
 protected:
  SessionFolderTest() {
    const std::filesystem::path root = dir_.path().toStdString();
    folders_.config_root = root / platform::ToPath("软件配置");
    folders_.data_folder = folders_.config_root / platform::ToPath("数据存放");
    // create_directories also makes the config root, so both folders exist before any test body
    // runs.
    std::filesystem::create_directories(folders_.data_folder);
  }

  std::filesystem::path ConfigCookie(Marketplace m) const { return CookieFilePath(folders_.config_root, m); }
  std::filesystem::path DataCookie(Marketplace m) const { return CookieFilePath(folders_.data_folder, m); }
  std::filesystem::path Data(std::string_view name) const { return DataFile(folders_, name); }

  static std::string Bytes(const std::filesystem::path& path) {
    return platform::ReadWholeFile(path).value_or("<absent>");
  }

  // A stand-in login tool: a real program at DataFolder/gatekin.exe.
  void InstallLoginTool(const std::string& body) const {
    const auto path = Data(kLoginToolFile);
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body;
    // owner_all makes the script executable; without it the tool could not be started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  QTemporaryDir dir_;
  SessionFolders folders_;
};

}  // namespace qorvalin::sessions
