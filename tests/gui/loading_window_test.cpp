#include "gui/launcher/loading_window.h"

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

namespace qorvalin::launcher {
namespace {

TEST(LoadingWindow, ShowsTheWorkAndClosesWhenItReturns) {
  QStringList captions;
  int bar_at_end = -1;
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
  auto* label = window.findChild<QLabel*>(QStringLiteral("标签1"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isHidden());

  QObject::connect(&window, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
  QString text_at_end;
  QObject::connect(&window, &QDialog::accepted, [&] {
    bar_at_end = bar->value();
    text_at_end = bar->text();
  });

  // The bar is the whole window and says how far the download is.
  QRect bar_place;
  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  QTimer::singleShot(0, &window, [&] {
    bar_place = bar->geometry();
    window.grab().save(out + "/loading_window.png");
  });

  // exec() returns only because the work's end closed the window.
  window.exec();
  EXPECT_EQ(captions, (QStringList{"正在加载文件,请稍候...  (1/3)", "正在加载文件,请稍候...  (2/3)",
                                   "正在加载文件,请稍候...  (3/3)"}));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar_at_end, 1000);
  EXPECT_EQ(text_at_end, QStringLiteral("100%"));
  EXPECT_EQ(bar_place, QRect(0, 0, 380, 49));
  EXPECT_TRUE(bar->isTextVisible());
}

TEST(LoadingWindow, ClosingByHandStopsTheWorkAndWaitsForIt) {
  std::atomic<bool> stopped{false};
  std::atomic<bool> returned{false};
  LoadingWindow window([&](std::stop_token stop, ComponentSyncObserver&) {
    // A download that would take long; it ends when asked to.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
    stopped = stop.stop_requested();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returned = true;
  });
  QTimer::singleShot(100, &window, [&] { window.close(); });
  const auto begin = std::chrono::steady_clock::now();
  window.exec();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(returned);  // the window went only after the work had returned
}

TEST(LoadingWindow, NoticeStaysReadableAfterTheWindowClosed) {
  {
    LoadingWindow window([](std::stop_token, ComponentSyncObserver& observer) {
      observer.NoticeShown(std::string(kNoSevenZipNotice));
    });
    window.exec();  // not held by the notice: start-up goes on
  }
  QCoreApplication::processEvents();
  QMessageBox* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("LoadingNotice") && w->isVisible()) notice = qobject_cast<QMessageBox*>(w);
  }
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(), kNoSevenZipNotice);
  EXPECT_FALSE(notice->isModal());
  notice->close();
}

// The window of a wait that has no amount to show (the update check).
TEST(LoadingWindow, BusyWorkKeepsTheThreadServingAndIsStoppedAtTheLimit) {
  const QString caption = QStringLiteral("正在检查更新...");
  const auto visible_with_caption = [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == caption) return true;
    }
    return false;
  };
  // Quick work shows no window at all. Windows are looked at on the window
  // thread (the work itself runs on a worker), while the work is under way.
  bool quick_shown = false;
  QTimer quick_watch;
  quick_watch.setInterval(1);
  QObject::connect(&quick_watch, &QTimer::timeout, [&] { quick_shown = quick_shown || visible_with_caption(); });
  quick_watch.start();
  LoadingWindow::RunBusy(
      caption, [](std::stop_token) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
      std::chrono::seconds(8));
  quick_watch.stop();
  EXPECT_FALSE(quick_shown);
  EXPECT_FALSE(visible_with_caption());

  // Work that would never end: the window shows, the thread keeps serving
  // events, the limit stops the work and the call returns once it has.
  int ticks = 0;
  bool shown = false;
  int bar_maximum = -1;
  QTimer watch;
  watch.setInterval(50);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    ++ticks;
    if (visible_with_caption()) {
      shown = true;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* bar = top->findChild<QProgressBar*>(QStringLiteral("进度条1")); bar && top->isVisible()) {
          bar_maximum = bar->maximum();
        }
      }
    }
  });
  watch.start();
  std::atomic<bool> stopped{false};
  const auto begin = std::chrono::steady_clock::now();
  LoadingWindow::RunBusy(
      caption,
      [&](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
        stopped = stop.stop_requested();
      },
      std::chrono::milliseconds(1200), std::chrono::milliseconds(100));
  const auto took = std::chrono::steady_clock::now() - begin;
  watch.stop();
  EXPECT_TRUE(stopped);
  EXPECT_GE(took, std::chrono::milliseconds(1200));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(shown);
  EXPECT_EQ(bar_maximum, 0);  // a busy bar
  EXPECT_GE(ticks, 10);
  EXPECT_FALSE(visible_with_caption());
}

}  // namespace
}  // namespace qorvalin::launcher
