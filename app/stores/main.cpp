#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "appfiles/startup.h"
#include "gui/common/display_check.h"
#include "appfiles/program_folders.h"
#include "gui/common/quit_on_signals.h"
#include "gui/common/wheel_guard.h"
#include "gui/launcher/main_window.h"
#include "launcher/qt_translations.h"
#include "sessions/store_window_requests.h"
#include "store_window_opener.h"

// The store windows' program: started by the launcher (`qorvalin-stores
// --pinduoduo --store-id N` / `--weidian`) beside it in the program folder. It
// holds every store window with its embedded browser, so only this program
// loads the browser engine; it ends when its last window is closed.
int main(int argc, char** argv) {
  QElapsedTimer since_start;
  since_start.start();
  using namespace qorvalin;
#ifdef SIGPIPE
  // Its output is the launcher's, which may be a pipe whose reader went with
  // the launcher: a message written there must not end the store windows.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Without a display Qt would abort with a paragraph about platform plugins.
  if (const std::string problem = gui::NoDisplayProblem(std::vector<std::string>(argv, argv + argc));
      !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  // The embedded browser shares OpenGL contexts with the widgets; the attribute
  // must be set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // The family's window class (the launcher's update check counts windows of it).
  QCoreApplication::setApplicationName(QStringLiteral("Mardovex"));
  QApplication::setWindowIcon(launcher::ProgramIcon());
  launcher::InstallQtChineseTranslation();
  // The launcher's folders by the same rule, from this program's own folder
  // (beside the launcher, or where an install keeps its helpers). Asked before
  // the signals are taken over, so a stop still ends the message box.
  const appfiles::ProgramFiles files =
      appfiles::ProgramFilesFor(QCoreApplication::applicationDirPath().toStdString());
  if (const std::string problem = appfiles::MakeProgramFiles(files); !problem.empty()) {
    QMessageBox::critical(nullptr, QString(), QString::fromStdString(problem), QMessageBox::Ok);
    return 2;
  }
  // SIGTERM, SIGINT and a session that ends close the windows as a quit does,
  // so each writes its settings first.
  gui::QuitOnTerminationSignals();
  gui::GuardWheelOnSettings(&app);

  const sessions::StoreWindowRequest request = sessions::StoreWindowRequestFromArguments(app.arguments());
  if (request.kind == sessions::StoreWindowKind::None) {
    std::fprintf(stderr, "usage: qorvalin-stores --pinduoduo [--store-id N] | --weidian\n");
    return 2;
  }
  app::StoreWindowOpener opener(files.folders);
  // Two requests close together may start two of these programs: the one that
  // did not get the channel hands its request to the one that did and ends.
  if (!opener.Listen() &&
      sessions::SendStoreWindowRequest(request, sessions::StoreWindowsProgramChannelName()))
    return 0;
  opener.Open(request.kind, request.store_id);
  // A store no longer on the list gets no window: nothing to wait for.
  if (!opener.Window(request.kind, request.store_id)) return 0;

  // Whole-process timing: report when the store window is on screen, then leave.
  if (qEnvironmentVariableIntValue("QORVALIN_EXIT_AFTER_SHOW") == 1) {
    QTimer::singleShot(0, &opener, [&] {
      std::printf("store-window-shown-ms %lld %s %d\n", static_cast<long long>(since_start.elapsed()),
                  request.kind == sessions::StoreWindowKind::Weidian ? "weidian" : "pinduoduo", request.store_id);
      std::fflush(stdout);
      std::_Exit(0);
    });
  }
  return app.exec();
}
