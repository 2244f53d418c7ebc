#include "platform/process_run.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

namespace qorvalin::platform {
namespace {

// Swallows what a person does to the windows while another program holds the
// stage; events the program itself posts (paint, timers, queued calls) pass.
class InputBlocker : public QObject {
 public:
  InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
  ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::TabletMove:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::DragEnter:
      case QEvent::Drop:
        return true;
      case QEvent::Close:
        // A window's close button; a close the program asks for itself is not spontaneous.
        return event->spontaneous();
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

bool OnApplicationThread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

QString PathText(const std::filesystem::path& path) {
  const auto u8 = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(u8.data()), static_cast<qsizetype>(u8.size()));
}

}  // namespace

RunResult RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  RunResult result;
  QProcess process;
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  if (!options.working_folder.empty()) process.setWorkingDirectory(PathText(options.working_folder));
  // The started program has its own window; what it prints is not ours to keep.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.setProgram(PathText(program));
  process.setArguments(args);
  process.start(QIODevice::NotOpen);
  if (!process.waitForStarted(-1)) return result;  // missing or not runnable: nothing to wait for

  const bool pump = options.keep_windows_painted && OnApplicationThread();
  std::optional<InputBlocker> blocker;
  if (pump) blocker.emplace();
  // Short slices keep windows painted and make a stop take effect quickly.
  const int slice_ms = pump ? 15 : 50;
  while (process.state() != QProcess::NotRunning) {
    if (options.stop.stop_requested()) {
      process.kill();
      process.waitForFinished(2000);
      result.outcome = RunOutcome::Stopped;
      return result;
    }
    if (process.waitForFinished(slice_ms)) break;
    if (pump) QCoreApplication::processEvents(QEventLoop::AllEvents, slice_ms);
  }
  result.outcome = RunOutcome::Finished;
  if (process.exitStatus() == QProcess::NormalExit) result.exit_code = process.exitCode();
  return result;
}

}  // namespace qorvalin::platform
