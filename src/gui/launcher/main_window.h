#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "appfiles/startup.h"
#include "appfiles/state_files.h"
#include "launcher/ad_rotator.h"
#include "launcher/edition.h"
#include "launcher/shadow_picture.h"

class QLabel;
class QTimer;

namespace qorvalin::sessions {
class KeepAliveRunner;
}

namespace qorvalin::launcher {

// The program's icon: every window, the task bar and the desktop entry.
QIcon ProgramIcon();
// The same picture as PNG bytes, for the file the desktop entry names.
QByteArray ProgramIconPng();

// A button that is its picture; a light overlay marks hover and press, a
// ring marks keyboard focus. Tab reaches it; Enter, Return and Space press it.
class PictureButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PictureButton(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPixmap picture_;
};

struct MainWindowOptions {
  appfiles::Folders folders;
  std::filesystem::path program_file;    // holds FileVersion; the shortcut starts it
  std::filesystem::path desktop_folder;  // where the launcher entry goes
  MakerAddresses addresses;
  // The desktop's "open"; platform::OpenWithShell unless a test injects its own.
  std::function<void(const std::string& target)> open_with_shell;
  // Fetches a banner picture; FetchBannerPicture unless a test injects its own.
  AdRotator::Fetcher fetch_picture;
  // Ends the process at once after the exit question's OK.
  std::function<void()> end_process;
  // Whether the shadow is drawn; what the platform can show unless given.
  std::optional<ShadowMode> shadow_mode = {};
};

// The launcher. Its construction runs the creation steps: engine copy, shadow,
// heartbeat, file version, edition and banner, update check, version file,
// desktop entry, second heartbeat, free moving. The update check waits on the
// network off the window thread, behind a loading window, for at most
// kUpdateCheckLimitMs; its hand-over ends the process before the launcher is
// ever shown. The visible launcher is a 790 x 519 surface; where the shadow
// is drawn the window is that much larger on every side.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
  ~MainWindow() override;

  const std::string& FileVersion() const { return file_version_; }
  const EditionInfo& Edition() const { return edition_; }
  AdRotator& Ads() { return *ads_; }

  // Waits until the start-up banner step has finished.
  void WaitForFirstAdStep();

  // Waits until the file steps posted so far (engine copy, state files, desktop
  // entry) are on disk.
  void FlushFileSteps();

  // The widget that holds the launcher's picture and controls.
  QWidget* Surface() const { return surface_; }

 signals:
  void weidianRequested();
  void pinduoduoRequested();
  // The session keep-alive tick, after the heartbeat files were written.
  void keepAliveTick();
  // A banner picture was put on the window (window thread).
  void bannerShown();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildControls();
  void RunCreationSteps();
  void RunUpdateCheck();
  void EndDrag();
  void ApplyEdition();
  void StartAdStep(std::jthread& thread);
  void ShowBanner(const QByteArray& png);
  void AskExit();
  void OpenWithShell(const std::string& target);

  MainWindowOptions options_;
  appfiles::FileJobQueue file_jobs_;  // destroyed late: pending writes still finish on close
  std::string file_version_;
  EditionInfo edition_;
  std::unique_ptr<AdRotator> ads_;
  QWidget* surface_ = nullptr;
  std::jthread first_ad_step_;
  std::jthread timer_ad_step_;
  std::shared_ptr<std::atomic<bool>> timer_step_running_;
  bool free_moving_ = false;
  bool dragging_ = false;
  QPoint drag_offset_;
  // Session keep-alive ticks, one at a time, off the window thread (destroyed
  // first: a running tick is stopped before the window goes).
  std::unique_ptr<sessions::KeepAliveRunner> keep_alive_;
};

}  // namespace qorvalin::launcher
