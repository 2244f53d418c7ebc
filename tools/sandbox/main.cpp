// qv_sandbox [--port N] [--folder DIR] [--demo-data DIR] [--maker-fault silent|trickle] [--latency MS]
//
// Runs the sandbox marketplace on 127.0.0.1 until interrupted and prints the
// endpoints file that points the program at it (HTTPS trusted through the
// sandbox's own test CA, written next to it). It serves the maker's side too:
// banners, the help page and a short component list, so that a start against
// it shows every part of the launcher. --maker-fault makes the version file
// never answer (silent) or answer a byte a second (trickle). With --demo-data it
// first writes a folder of collected product files with their pictures, ready
// for "导入已生成数据文件夹" in the Pinduoduo window. --latency adds MS milliseconds
// to every answer (and to a new connection's handshakes), so that a whole run
// can be tried at the pace of a real line. The back office knows two merchant
// accounts, so two stores can be tried side by side.

#include <QGuiApplication>

#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_maker.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_sessions.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

void Usage() {
  std::cerr << "usage: qv_sandbox [--port N] [--folder DIR] [--demo-data DIR] [--maker-fault silent|trickle]"
               " [--latency MS]\n";
}

}  // namespace

int main(int argc, char** argv) {
  qorvalin::testing::SandboxOptions options;
  auto version_fault = qorvalin::testing::VersionFileFault::None;
  std::filesystem::path demo_folder;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--folder" && i + 1 < argc) {
      options.folder = argv[++i];
    } else if (arg == "--latency" && i + 1 < argc) {
      const int ms = std::atoi(argv[++i]);
      if (ms < 0) {
        Usage();
        return 2;
      }
      options.latency = std::chrono::milliseconds(ms);
    } else if (arg == "--demo-data" && i + 1 < argc) {
      demo_folder = argv[++i];
    } else if (arg == "--maker-fault" && i + 1 < argc && std::string(argv[i + 1]) == "silent") {
      version_fault = qorvalin::testing::VersionFileFault::Silent;
      ++i;
    } else if (arg == "--maker-fault" && i + 1 < argc && std::string(argv[i + 1]) == "trickle") {
      version_fault = qorvalin::testing::VersionFileFault::Trickle;
      ++i;
    } else {
      Usage();
      return 2;
    }
  }

  if (!demo_folder.empty()) {
    std::error_code ec;
    demo_folder = std::filesystem::absolute(demo_folder, ec);
    const auto files = qorvalin::testing::WriteDemoData(demo_folder);
    if (files.empty()) {
      std::cerr << "qv_sandbox: cannot write the demo data into " << demo_folder << "\n";
      return 1;
    }
    std::cout << "Demo data: " << files.size() << " collected product files with their pictures in "
              << demo_folder.string() << "\n(import this folder with \"导入已生成数据文件夹\")\n\n";
  }

  // Block the stop signals before any server thread starts, so that only the
  // sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The banners are drawn with fonts, which need an application (no screen).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  try {
    qorvalin::testing::Sandbox sandbox(options);
    qorvalin::testing::InstallMakerDemo(sandbox, sandbox.folder());
    // A store with goods for the "商品管理" tab, twins among them for the finder;
    // the second merchant's store has a few goods of its own.
    qorvalin::testing::SetGoodsPictureHost(sandbox);
    qorvalin::testing::SetStoreGoods(qorvalin::testing::MakeDuplicateStore(60).goods);
    std::vector<qorvalin::testing::SandboxGoods> second;
    for (int i = 1; i <= 8; ++i)
      second.push_back({.id = 200000 + i, .name = "二店商品 " + std::to_string(i), .group_price = 990 + i * 100});
    qorvalin::testing::SetStoreGoods(std::move(second), 2);
    qorvalin::testing::SetVersionFileFault(version_fault);
    if (!sandbox.WriteEndpointsFile(sandbox.endpoints_file())) {
      std::cerr << "qv_sandbox: cannot write " << sandbox.endpoints_file() << "\n";
      return 1;
    }
    std::cout << "Sandbox marketplace on " << sandbox.Url("/") << " (plain HTTP on the same port)\n";
    if (options.latency.count() > 0) std::cout << "Latency: " << options.latency.count() << " ms added to every answer\n";
    std::cout << "CA file: " << sandbox.ca_file().string() << "\n"
              << "Merchant accounts on the login page: \"" << qorvalin::testing::kSandboxAccount
              << "\" (store " << qorvalin::testing::kFirstMallId << ") and \""
              << qorvalin::testing::kSecondSandboxAccount << "\" (store " << qorvalin::testing::kSecondMallId
              << "), any password\n\n"
              << "export QORVALIN_ENDPOINTS=" << sandbox.endpoints_file().string() << "\n\n"
              << sandbox.EndpointsIni() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    std::cout << "stopping" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "qv_sandbox: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
