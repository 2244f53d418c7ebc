#pragma once

#include <QWidget>

namespace qorvalin::shell {

// The launcher window. For now an empty frame with its caption.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace qorvalin::shell
