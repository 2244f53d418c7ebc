#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appfiles/startup.h"
#include "weidian/weidian_api.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qorvalin::gui {
class StoreBrowser;
}

namespace qorvalin::weidian {

struct WeidianWindowOptions {
  // config_root holds the upload tool "wenlo.exe"; browser_cache_folder the
  // login browser's profile "weidian".
  appfiles::Folders folders;
  // The desktop's "open"; platform::OpenWithShell unless a test injects its own.
  std::function<void(const std::string& target)> open_with_shell;
};

// The Weidian window: the seller logs in to the back office in its browser,
// starts the upload tool, and clears the picture library. The group refresh and
// the clean-up run on threads of their own; this class only shows what they
// report, so the window stays usable while a store answers slowly.
class WeidianWindow : public QWidget {
  Q_OBJECT

 public:
  explicit WeidianWindow(WeidianWindowOptions options, QWidget* parent = nullptr);
  ~WeidianWindow() override;  // stops both workers and waits for them

  gui::StoreBrowser* Browser() const { return browser_; }

 signals:
  // The combo holds the refreshed groups and the button is enabled again.
  void groupsRefreshed();
  // A clean-up run has ended on its own and the window shows how.
  void cleanupFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class CleanupReports;
  friend class GroupReports;

  // A worker thread that was told to stop and is left to end by itself, so the
  // window never waits for a request; joined once it has ended, or at the end.
  struct RetiredWorker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void BuildControls();
  void LoadLoginPage();
  void OpenUploadTool();
  void OpenMediaCentre();
  void RefreshGroups();
  void StartStopCleanup();
  void StartCleanup(long long pages);
  void StopCleanup();
  void ShowProgress(int run, const QString& label);
  void ShowCleanupEnd(int run, const QString& label);
  void ShowGroups(const QStringList& items);
  void Notify(const QString& name, const QString& text);

  WeidianWindowOptions options_;
  gui::StoreBrowser* browser_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* cleanup_button_ = nullptr;
  QComboBox* groups_ = nullptr;
  QLineEdit* pages_ = nullptr;
  QLabel* progress_ = nullptr;

  // Declared before the workers, so it outlives them.
  WeidianCookie cookie_;
  int cleanup_run_ = 0;  // the number of the run whose reports count; 0 = none
  int runs_started_ = 0;
  std::shared_ptr<std::atomic<bool>> cleanup_ended_;
  std::vector<RetiredWorker> retired_;
  std::jthread refresh_;
  std::jthread cleanup_;
};

}  // namespace qorvalin::weidian
