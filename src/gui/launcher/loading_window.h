#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "launcher/component_sync.h"

class QLabel;
class QProgressBar;

namespace qorvalin::launcher {

// The small window shown while start-up waits for work on the network: the
// components being brought up to date, the update check. Its work runs on a
// thread of its own, so the window stays responsive; when the work returns,
// the window closes itself, which ends exec(). Closing it by hand stops the
// work (a download in flight is abandoned) and closes once the work has
// returned. The bar fills the window and shows the download's percentage.
class LoadingWindow : public QDialog {
  Q_OBJECT
 public:
  using Work = std::function<void(std::stop_token stop, ComponentSyncObserver& observer)>;

  explicit LoadingWindow(Work work, QWidget* parent = nullptr);
  ~LoadingWindow() override;

  // Shows the window modally, runs the work and returns when it has finished.
  static void Run(Work work);

  // Runs `work` on a thread of its own while this thread goes on serving its
  // events. A window with `caption` and a busy bar appears only when the work
  // takes longer than `show_after`; after `limit` the work is asked to stop.
  // Returns once the work has returned.
  static void RunBusy(const QString& caption, std::function<void(std::stop_token stop)> work,
                      std::chrono::milliseconds limit,
                      std::chrono::milliseconds show_after = std::chrono::milliseconds(250));

 signals:
  // The work has returned (window thread), just before the window closes.
  void workReturned();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Forwarder;

  void StartWork();

  Work work_;
  std::unique_ptr<Forwarder> forwarder_;
  QProgressBar* bar_ = nullptr;
  QLabel* done_label_ = nullptr;
  bool work_finished_ = false;
  std::jthread worker_;
};

}  // namespace qorvalin::launcher
