#include "gui/launcher/loading_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qorvalin::launcher {

// Carries the sync's reports to the window's thread. A report that arrives
// after the window is gone is dropped (QPointer).
class LoadingWindow::Forwarder : public ComponentSyncObserver {
 public:
  explicit Forwarder(LoadingWindow* window) : window_(window) {}

  void CaptionChanged(const std::string& caption) override {
    Post([caption](LoadingWindow* w) { w->setWindowTitle(QString::fromStdString(caption)); });
  }
  void DownloadStarted() override {
    Post([](LoadingWindow* w) {
      w->bar_->setRange(0, 1000);
      w->bar_->setValue(0);
    });
  }
  void ProgressChanged(int permille) override {
    Post([permille](LoadingWindow* w) { w->bar_->setValue(permille); });
  }
  void NoticeShown(const std::string& text) override {
    // Not modal and not owned by this window: start-up goes on, and the text
    // stays readable after the window has closed.
    Post([text](LoadingWindow*) {
      auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), QString::fromStdString(text));
      box->setObjectName(QStringLiteral("LoadingNotice"));
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setWindowModality(Qt::NonModal);
      box->show();
    });
  }

 private:
  template <typename F>
  void Post(F apply) {
    QPointer<LoadingWindow> target = window_;
    QMetaObject::invokeMethod(
        window_,
        [target, apply] {
          if (target) apply(target.data());
        },
        Qt::QueuedConnection);
  }
  LoadingWindow* window_;
};

LoadingWindow::LoadingWindow(Work work, QWidget* parent)
    : QDialog(parent), work_(std::move(work)), forwarder_(std::make_unique<Forwarder>(this)) {
  setObjectName(QStringLiteral("LoadingWindow"));
  setWindowTitle(QString::fromUtf8(kLoadingCaption.data(), static_cast<qsizetype>(kLoadingCaption.size())));
  setFixedSize(380, 49);
  move(50, 50);
  setModal(true);

  // The bar is the whole window: the caption says what is loaded, the bar how far.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("进度条1"));
  bar_->setAccessibleName(windowTitle());
  bar_->setRange(0, 1000);
  bar_->setValue(0);
  bar_->setTextVisible(true);
  bar_->setFormat(QStringLiteral("%p%"));
  bar_->setAlignment(Qt::AlignCenter);
  bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(bar_);

  // The hidden label of the original window; its text turns to "done" when
  // the work has returned, which is what tests and the close path look at.
  done_label_ = new QLabel(this);
  done_label_->setObjectName(QStringLiteral("标签1"));
  done_label_->hide();
}

LoadingWindow::~LoadingWindow() {
  // The work must not outlive the observer it reports to.
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void LoadingWindow::Run(Work work) {
  LoadingWindow window(std::move(work));
  window.exec();
}

void LoadingWindow::RunBusy(const QString& caption, std::function<void(std::stop_token stop)> work,
                            std::chrono::milliseconds limit, std::chrono::milliseconds show_after) {
  LoadingWindow window([&work](std::stop_token stop, ComponentSyncObserver&) { work(stop); });
  window.setWindowTitle(caption);
  window.bar_->setAccessibleName(caption);
  window.bar_->setRange(0, 0);  // no amount to show: a busy bar
  QEventLoop loop;
  connect(&window, &LoadingWindow::workReturned, &loop, &QEventLoop::quit);
  window.StartWork();
  // A quick answer shows no window at all.
  QTimer::singleShot(show_after, &window, [&window] {
    if (!window.work_finished_) window.show();
  });
  QTimer::singleShot(limit, &window, [&window] { window.worker_.request_stop(); });
  loop.exec();
}

void LoadingWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  StartWork();
}

void LoadingWindow::StartWork() {
  if (worker_.joinable() || work_finished_) return;
  QPointer<LoadingWindow> self = this;
  worker_ = std::jthread([this, self](std::stop_token stop) {
    if (work_) work_(stop, *forwarder_);
    // Closing happens on the window's thread, after every report posted before.
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (!self) return;
          self->work_finished_ = true;
          self->done_label_->setText(QStringLiteral("done"));
          emit self->workReturned();
          if (self) self->accept();
        },
        Qt::QueuedConnection);
  });
}

void LoadingWindow::closeEvent(QCloseEvent* event) {
  if (work_finished_ || !worker_.joinable()) {
    QDialog::closeEvent(event);
    return;
  }
  // Closed by hand: stop the work; the window goes when the work has returned.
  worker_.request_stop();
  event->ignore();
}

void LoadingWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !work_finished_) {
    // Escape asks for the same as the close button: stop, then close.
    worker_.request_stop();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace qorvalin::launcher
