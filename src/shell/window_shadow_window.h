#pragma once

#include <QImage>
#include <QPointer>
#include <QRgb>
#include <QWidget>

namespace qorvalin::shell {

// The soft drop shadow of a frameless window: a separate translucent tool window,
// click-through and never activated, `size` pixels larger than its owner on
// every side. It follows the owner's moves and resizes and hides while the
// owner is hidden, minimised or maximised.
class WindowShadow : public QWidget {
  Q_OBJECT
 public:
  // Attaches (or re-colours) the owner's shadow; a size of 0 or less detaches
  // it. Returns the shadow window, or nullptr after a detach.
  static WindowShadow* Attach(QWidget* owner, QRgb colour, int size = 5);

  // The shadow of an owner, if it has one.
  static WindowShadow* Of(const QWidget* owner);

  ~WindowShadow() override;

  QRgb Colour() const { return colour_; }
  int ShadowSize() const { return size_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  WindowShadow(QWidget* owner, QRgb colour, int size);
  void Place(bool owner_visible);

  QPointer<QWidget> owner_;
  QRgb colour_;
  int size_;
  QImage picture_;
};

}  // namespace qorvalin::shell
