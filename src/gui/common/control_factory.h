#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Makes the controls of a window page. Every control gets its name in the
// system's documents as objectName (the settings file and the tests key on it)
// and the text a screen reader speaks: its caption, or for an edit or a combo
// its label's text.
namespace qorvalin::gui {

template <typename T>
T* Named(T* widget, const char* object_name, const QString& spoken) {
  widget->setObjectName(QString::fromUtf8(object_name));
  widget->setAccessibleName(spoken);
  return widget;
}

class ControlFactory {
 public:
  explicit ControlFactory(QWidget* page) : page_(page) {}

  QCheckBox* Check(const char* name, const QString& caption, bool ticked = false) const;
  QLineEdit* Edit(const char* name, const QString& text, const QString& spoken) const;
  // Numbers are short: their edits take the width of a few digits in the
  // window's font, so they keep proportion at any font size.
  QLineEdit* Number(const char* name, const QString& text, const QString& spoken) const;
  // Every item carries the value 0, the value the settings file stores with it.
  QComboBox* Combo(const char* name, const QStringList& items, int index, const QString& spoken) const;
  QComboBox* Combo(const char* name, std::initializer_list<const char*> items, int index, const QString& spoken) const;
  QLabel* Label(const char* name, const QString& text, QWidget* buddy = nullptr) const;
  // A label without a name of its own (units, separators, a field's caption
  // that names its `buddy`).
  QLabel* Text(const QString& text, QWidget* buddy = nullptr) const;
  QPushButton* Button(const char* name, const QString& caption) const;
  QPushButton* Button(const char* name, const QString& caption, const QString& spoken) const;
  // A button with no action behind it yet: disabled, and its tooltip says why.
  QPushButton* Unavailable(const char* name, const QString& caption) const;
  QPushButton* Unavailable(const char* name, const QString& caption, const QString& spoken) const;

 private:
  QWidget* page_;
};

}  // namespace qorvalin::gui
