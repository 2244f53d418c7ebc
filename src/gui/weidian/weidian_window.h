#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

#include "appfiles/startup.h"
#include "gui/common/run_bridge.h"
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
  std::function<void(const std::string& target)> open_with_shell = {};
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
  void BuildControls();
  void LoadLoginPage();
  void OpenUploadTool();
  void OpenMediaCentre();
  void RefreshGroups();
  void StartStopCleanup();
  void StartCleanup(long long pages);
  void StopCleanup();
  void ShowGroups(const QStringList& items);
  void Notify(const QString& name, const QString& text);

  WeidianWindowOptions options_;
  gui::StoreBrowser* browser_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* cleanup_button_ = nullptr;
  QComboBox* groups_ = nullptr;
  QLineEdit* pages_ = nullptr;
  QLabel* progress_ = nullptr;

  // Declared before the runs, so it outlives them.
  WeidianCookie cookie_;
  QStringList listed_groups_;  // what the refresh listed (window thread)
  QString cleanup_end_;        // the clean-up's closing text (window thread)
  bool cleanup_stopped_ = false;
  gui::RunBridge refresh_{this};
  gui::RunBridge cleanup_{this};
};

}  // namespace qorvalin::weidian
