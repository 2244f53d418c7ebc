/*
 * Builds the controls of one page, each parented to the page given to the constructor and, except
 * for Text, passed through Named so its objectName and spoken name are set when it is made. The
 * overloads funnel down: Number goes through Edit, the initializer-list Combo converts its items
 * and calls the QStringList one, and both Unavailable overloads go through the three-argument
 * Button. The factory owns nothing, because each control belongs to the page as its Qt parent.
 */
#include "gui/common/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qorvalin::gui {

QCheckBox* ControlFactory::Check(const char* name, const QString& caption, bool ticked) const {
  // A check box's caption is also its spoken name.
  auto* box = Named(new QCheckBox(caption, page_), name, caption);
  box->setChecked(ticked);
  return box;
}

QLineEdit* ControlFactory::Edit(const char* name, const QString& text, const QString& spoken) const {
  return Named(new QLineEdit(text, page_), name, spoken);
}

QLineEdit* ControlFactory::Number(const char* name, const QString& text, const QString& spoken) const {
  QLineEdit* edit = Edit(name, text, spoken);
  // The width is the advance of eight zeros plus 16 pixels. Where a zero is 7 pixels wide, the
  // edit is at most 7 × 8 + 16 = 72 pixels.
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 16);
  return edit;
}

QComboBox* ControlFactory::Combo(const char* name, const QStringList& items, int index, const QString& spoken) const {
  auto* combo = Named(new QComboBox(page_), name, spoken);
  // Every item stores the same data, 0, so an item can be told apart only by its index or text.
  for (const QString& item : items) combo->addItem(item, 0);
  combo->setCurrentIndex(index);
  return combo;
}

QComboBox* ControlFactory::Combo(const char* name, std::initializer_list<const char*> items, int index,
                                 const QString& spoken) const {
  QStringList texts;
  // The literals are read as UTF-8, so non-ASCII captions written in source keep their characters.
  for (const char* item : items) texts.push_back(QString::fromUtf8(item));
  return Combo(name, texts, index, spoken);
}

QLabel* ControlFactory::Label(const char* name, const QString& text, QWidget* buddy) const {
  // A named label's text is also what a screen reader speaks for it.
  auto* label = Named(new QLabel(text, page_), name, text);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QLabel* ControlFactory::Text(const QString& text, QWidget* buddy) const {
  auto* label = new QLabel(text, page_);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QPushButton* ControlFactory::Button(const char* name, const QString& caption) const {
  return Button(name, caption, caption);
}

QPushButton* ControlFactory::Button(const char* name, const QString& caption, const QString& spoken) const {
  return Named(new QPushButton(caption, page_), name, spoken);
}

QPushButton* ControlFactory::Unavailable(const char* name, const QString& caption) const {
  return Unavailable(name, caption, caption);
}

QPushButton* ControlFactory::Unavailable(const char* name, const QString& caption, const QString& spoken) const {
  QPushButton* button = Button(name, caption, spoken);
  button->setEnabled(false);
  // The tooltip is reused as the accessible description, so a screen reader gives the same reason
  // a mouse user sees.
  button->setToolTip(QStringLiteral("该功能暂未开放"));
  button->setAccessibleDescription(button->toolTip());
  return button;
}

}  // namespace qorvalin::gui
