// The smallest Qt Widgets program that shows a window: the floor that
// bench/shell_startup.sh sets the launcher's start against. It ends right
// after the first show, as the program does with QORVALIN_EXIT_AFTER_SHOW=1.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QElapsedTimer since_start;
  since_start.start();
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("hello"));
  window.show();
  QTimer::singleShot(0, &window, [&] {
    std::printf("main-window-shown-ms %lld\n", static_cast<long long>(since_start.elapsed()));
    std::fflush(stdout);
    std::_Exit(0);
  });
  return app.exec();
}
