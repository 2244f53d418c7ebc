/*
 * Tests LoadingWindow, which runs a work function that takes a stop token and an observer. The
 * first test drives captions and progress through the observer and checks the fixed layout and the
 * final state. The second closes the window by hand and checks that the work was asked to stop and
 * had returned before exec() ended. The third checks that a notice raised by the work outlives the
 * window.
 */
#include "shell/loading_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qorvalin::shell {
namespace {

TEST(LoadingWindow, ShowsTheWorkAndClosesWhenItReturns) {
  QStringList captions;
  int bar_at_end = -1;
  // Three steps, each with a caption, a download start and progress of 500 then 1000.
  LoadingWindow window([](std::stop_token, ComponentSyncObserver& observer) {
    for (int i = 1; i <= 3; ++i) {
      observer.CaptionChanged(LoadingCaption(i, 3));
      observer.DownloadStarted();
      observer.ProgressChanged(500);
      observer.ProgressChanged(1000);
    }
  });
  EXPECT_EQ(window.windowTitle(), QStringLiteral("正在加载文件,请稍候..."));
  EXPECT_EQ(window.size(), QSize(380, 49));
  EXPECT_EQ(window.pos(), QPoint(50, 50));
  auto* bar = window.findChild<QProgressBar*>(QStringLiteral("进度条1"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 376, 24));
  auto* label = window.findChild<QLabel*>(QStringLiteral("标签1"));
  ASSERT_NE(label, nullptr);
  // The label starts hidden; the test checks only the progress bar afterwards.
  EXPECT_TRUE(label->isHidden());

  // Captions reach the test as window-title changes. The initial title is not captured because the
  // connection is made after construction.
  QObject::connect(&window, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
  // Reads the bar when the dialog is accepted, which happens when the work ends.
  QObject::connect(&window, &QDialog::accepted, [&] { bar_at_end = bar->value(); });

  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  // A zero-delay timer fires once exec() runs its loop, so the shown window is captured.
  QTimer::singleShot(0, &window, [&] { window.grab().save(out + "/loading_window.png"); });

  // exec() returns only because the work's end closed the window.
  window.exec();
  // Exactly one title per step, and each one carries its "(i/3)" counter.
  EXPECT_EQ(captions, (QStringList{"正在加载文件,请稍候...  (1/3)", "正在加载文件,请稍候...  (2/3)",
                                   "正在加载文件,请稍候...  (3/3)"}));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar_at_end, 1000);
}

TEST(LoadingWindow, ClosingByHandStopsTheWorkAndWaitsForIt) {
  std::atomic<bool> stopped{false};
  std::atomic<bool> returned{false};
  LoadingWindow window([&](std::stop_token stop, ComponentSyncObserver&) {
    // A download that would take long; it ends when asked to.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate never holds, so the wait ends only on a stop request or after 20 seconds.
    cv.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
    stopped = stop.stop_requested();
    // The delay after the stop sets `returned` late, so the test can see whether the window waited
    // for the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returned = true;
  });
  QTimer::singleShot(100, &window, [&] { window.close(); });
  const auto begin = std::chrono::steady_clock::now();
  window.exec();
  // Finishing well under the 20 seconds shows that closing cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(returned);  // the window went only after the work had returned
}

TEST(LoadingWindow, NoticeStaysReadableAfterTheWindowClosed) {
  {
    LoadingWindow window([](std::stop_token, ComponentSyncObserver& observer) {
      observer.NoticeShown(std::string(kNoSevenZipNotice));
    });
    // Scope end destroys the window while the notice it raised stays alive.
    window.exec();  // not held by the notice: start-up goes on
  }
  // Lets pending show events reach the notice before the search.
  QCoreApplication::processEvents();
  QMessageBox* notice = nullptr;
  // The notice is looked up among the top-level widgets by object name, so it must exist apart
  // from the destroyed window.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("LoadingNotice") && w->isVisible()) notice = qobject_cast<QMessageBox*>(w);
  }
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(), kNoSevenZipNotice);
  // A non-modal notice does not block the rest of start-up.
  EXPECT_FALSE(notice->isModal());
  notice->close();
}

}  // namespace
}  // namespace qorvalin::shell
