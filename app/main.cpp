#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/banner_fetch.h"
#include "shell/desktop_shortcut.h"
#include "shell/file_version.h"
#include "shell/main_window.h"
#include "shell/loading_window.h"
#include "shell/component_sync.h"
#include "shell/qt_translations.h"
#include "web/endpoints.h"
#include "shell/startup.h"
#include "shell/store_window_opener_window.h"
#include "weidian/weidian_window.h"

// The program's file version, a fixed-width field behind its marker. It can be
// changed in the built file (same offset, zero-padded) and is read back from the
// file at start; `used` keeps it in the file although nothing refers to it.
extern "C" {
__attribute__((used)) const char qorvalin_file_version_field[] =
    "QVFILEVERSION=" QORVALIN_FILE_VERSION "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
}

int main(int argc, char** argv) {
  QElapsedTimer since_start;
  since_start.start();
  // The embedded browser shares OpenGL contexts with the widgets; the attribute
  // must be set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Our windows carry the family's window class, which the update check counts.
  QCoreApplication::setApplicationName(QStringLiteral("Mardovex"));
  namespace shell = qorvalin::shell;
  // Every window, message boxes included: the program's icon, Qt's own texts in Chinese.
  QApplication::setWindowIcon(shell::ProgramIcon());
  shell::InstallQtChineseTranslation();

  // `--pinduoduo` / `--weidian`: a running program opens the window and this start ends.
  const shell::StoreWindowKind store_window = shell::StoreWindowFromArguments(app.arguments());
  if (store_window != shell::StoreWindowKind::None && shell::SendStoreWindowRequest(store_window)) return 0;

  const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
  const std::filesystem::path run_dir = QCoreApplication::applicationDirPath().toStdString();
  const shell::Folders folders = shell::FoldersFor(run_dir);

  if (shell::IsTemporaryFolder(run_dir.string())) {
    QMessageBox::information(nullptr, QString(), QString::fromUtf8(shell::kTemporaryFolderWarning.data()),
                             QMessageBox::Ok);
  }
  shell::CreateWorkingFolders(folders);

  // Step 6: the components are brought up to date behind the loading window
  // before the main window exists. No list address: nothing to do, no window.
  if (const std::string& list = qorvalin::web::GetEndpoints().component_list_address; !list.empty()) {
    shell::LoadingWindow::Run([&folders, &list](std::stop_token stop, shell::ComponentSyncObserver& observer) {
      shell::ComponentSync({.config_root = folders.config_root,
                            .data_folder = folders.data_folder,
                            .list_address = list,
                            .observer = &observer,
                            .stop = stop});
    });
  }

  shell::MainWindow window({
      .folders = folders,
      .program_file = program,
      .desktop_folder = shell::DesktopFolder(),
      .addresses = shell::MakerAddressesFromEndpoints(),
      .open_with_shell = {},
      .fetch_picture = {},
      .end_process = {},
  });
  window.show();

  shell::StoreWindowOpener store_windows(folders);
  store_windows.SetWeidianWindow([&folders] { return new qorvalin::weidian::WeidianWindow({.folders = folders}); });
  store_windows.ConnectLauncher(&window);
  store_windows.Listen();
  store_windows.Open(store_window);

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
