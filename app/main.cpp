#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "appfiles/program_folders.h"
#include "appfiles/startup.h"
#include "command_line.h"
#include "commands.h"
#include "gui/common/wheel_guard.h"
#include "gui/common/display_check.h"
#include "gui/launcher/loading_window.h"
#include "gui/launcher/main_window.h"
#include "launcher/banner_fetch.h"
#include "launcher/component_sync.h"
#include "launcher/desktop_shortcut.h"
#include "launcher/file_version.h"
#include "launcher/qt_translations.h"
#include "sessions/store_window_requests.h"
#include "sessions/stores.h"
#include "stop_signals.h"
#include "store_window_starter.h"
#include "web/endpoints.h"

// The program's file version, a fixed-width field behind its marker. It can be
// changed in the built file (same offset, zero-padded) and is read back from the
// file at start; `used` keeps it in the file although nothing refers to it.
extern "C" {
__attribute__((used)) const char qorvalin_file_version_field[] =
    "QVFILEVERSION=" QORVALIN_FILE_VERSION "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
}

// A stop signal in a command's first moments ends it as stopped (130), never
// by the default death: the handler goes in before the libraries' own
// start-up code (Qt's, ICU's, libcurl's) and main() run, at the first moment
// code of the program runs once the dynamic loader has placed the libraries.
namespace {
void InstallStopSignalsFirst(int, char**, char**) { qorvalin::app::InstallStopSignals(); }
__attribute__((section(".preinit_array"), used)) void (*const install_stop_signals_first)(int, char**, char**) =
    InstallStopSignalsFirst;
}  // namespace

int main(int argc, char** argv) {
  using namespace qorvalin;
  QElapsedTimer since_start;
  since_start.start();
  // `upload`, `goods`, `status`, `--help`, `--version`: decided before any
  // window application exists, so they run without a display.
  const std::vector<std::string> arguments(argv, argv + argc);
  const app::CommandLine line = app::ParseCommandLine(arguments);
  if (line.command != app::Command::Windows) return app::RunCommand(line, argc, argv);
  app::RestoreDefaultStopSignals();
  if (!line.problem.empty()) {
    std::fprintf(stderr, "qorvalin: %s\n%s详见 qorvalin --help\n", line.problem.c_str(), app::UsageText().c_str());
    return app::kExitRefused;
  }
  // Without a display Qt would abort with a paragraph about platform plugins.
  if (const std::string problem = gui::NoDisplayProblem(arguments); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return app::kExitRefused;
  }

  QApplication app(argc, argv);
  // Our windows carry the family's window class, which the update check counts.
  QCoreApplication::setApplicationName(QStringLiteral("Mardovex"));
  // Every window, message boxes included: the program's icon, Qt's own texts in Chinese.
  QApplication::setWindowIcon(launcher::ProgramIcon());
  launcher::InstallQtChineseTranslation();
  gui::GuardWheelOnSettings(&app);

  const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
  const std::filesystem::path run_dir = QCoreApplication::applicationDirPath().toStdString();
  // Beside the program or in the user's data folder (appfiles/program_folders.h).
  const appfiles::ProgramFiles files = appfiles::ProgramFilesFor(run_dir);
  if (const std::string problem = appfiles::MakeProgramFiles(files); !problem.empty()) {
    QMessageBox::critical(nullptr, QString(), QString::fromStdString(problem), QMessageBox::Ok);
    return app::kExitRefused;
  }
  const appfiles::Folders& folders = files.folders;

  // `--pinduoduo [--store NAME]` / `--weidian`: a running launcher, or the
  // store windows' program where the launcher was closed, opens the window
  // and this start ends.
  const sessions::StoreWindowKind store_window = sessions::StoreWindowFromArguments(app.arguments());
  int store_id = sessions::kDefaultStoreId;
  if (const std::optional<QString> name = sessions::StoreNameFromArguments(app.arguments())) {
    const auto store = sessions::FindStoreByName(sessions::ReadStores(folders.settings_folder), name->toStdString());
    if (!store) {
      std::fprintf(stderr, "没有名为「%s」的店铺\n", name->toUtf8().constData());
      return app::kExitRefused;
    }
    store_id = store->id;
  }
  const sessions::StoreWindowRequest request{.kind = store_window, .store_id = store_id};
  if (store_window != sessions::StoreWindowKind::None &&
      (sessions::SendStoreWindowRequest(request, sessions::StoreWindowChannelName()) ||
       sessions::SendStoreWindowRequest(request, sessions::StoreWindowsProgramChannelName())))
    return 0;

  if (appfiles::IsTemporaryFolder(run_dir.string())) {
    QMessageBox::information(nullptr, QString(), QString::fromUtf8(appfiles::kTemporaryFolderWarning.data()),
                             QMessageBox::Ok);
  }
  appfiles::RemoveStaleWrites(folders, {launcher::DesktopFolder()});

  // Step 6: the components are brought up to date behind the loading window
  // before the main window exists. No list address: nothing to do, no window.
  if (const std::string& list = qorvalin::web::GetEndpoints().component_list_address; !list.empty()) {
    launcher::LoadingWindow::Run([&folders, &list](std::stop_token stop, launcher::ComponentSyncObserver& observer) {
      launcher::ComponentSync({.config_root = folders.config_root,
                            .data_folder = folders.data_folder,
                            .list_address = list,
                            .observer = &observer,
                            .stop = stop});
    });
  }

  launcher::MainWindow window({
      .folders = folders,
      .program_file = program,
      .desktop_folder = launcher::DesktopFolder(),
      .addresses = launcher::MakerAddressesFromEndpoints(),
      .open_with_shell = {},
      .fetch_picture = {},
      .end_process = {},
  });
  window.show();

  // The store windows run in their own program, which loads the browser engine.
  app::StoreWindowStarter store_windows(
      {.program = app::FindStoreWindowsProgram(QCoreApplication::applicationFilePath())});
  store_windows.ConnectLauncher(&window);
  store_windows.Listen();
  store_windows.Open(store_window, store_id);

  // Whole-process timing: report when the window is on screen, then leave.
  if (qEnvironmentVariableIntValue("QORVALIN_EXIT_AFTER_SHOW") == 1) {
    QTimer::singleShot(0, &window, [&] {
      std::printf("main-window-shown-ms %lld\n", static_cast<long long>(since_start.elapsed()));
      std::fflush(stdout);
      std::_Exit(0);
    });
  }
  return app.exec();
}
