/*
 * Builds the launcher window: its object name, its caption, and a 790 by 519 size placed at 50,50.
 */
#include "shell/main_window.h"

namespace qorvalin::shell {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("MainWindow");
  setWindowTitle(QStringLiteral("Mardovex"));
  resize(790, 519);
  move(50, 50);
}

}  // namespace qorvalin::shell
