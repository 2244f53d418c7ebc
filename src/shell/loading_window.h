#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "shell/component_sync.h"

class QLabel;
class QProgressBar;

namespace qorvalin::shell {

// The small window shown while the components are brought up to date. Its
// work runs on a thread of its own as soon as the window is shown; when the
// work returns, the window closes itself, which ends exec(). Closing it by
// hand stops the work (a download in flight is abandoned) and closes once the
// work has returned.
class LoadingWindow : public QDialog {
  Q_OBJECT
 public:
  using Work = std::function<void(std::stop_token stop, ComponentSyncObserver& observer)>;

  explicit LoadingWindow(Work work, QWidget* parent = nullptr);
  ~LoadingWindow() override;

  // Shows the window modally, runs the work and returns when it has finished.
  static void Run(Work work);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Forwarder;

  Work work_;
  std::unique_ptr<Forwarder> forwarder_;
  QProgressBar* bar_ = nullptr;
  QLabel* done_label_ = nullptr;
  bool work_finished_ = false;
  std::jthread worker_;
};

}  // namespace qorvalin::shell
