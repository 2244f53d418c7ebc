#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace qorvalin::test {

// Processes events until the condition holds or `ms` have passed; the
// condition's last answer.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

}  // namespace qorvalin::test
