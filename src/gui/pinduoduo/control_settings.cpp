/*
 * Saves and restores what a window's input controls hold, control by control, under each control's
 * object name. Controls collects the named radio buttons, check boxes, text edits, combos and date
 * edits that belong to the window itself, and each kind has its own Encode and Apply case, built
 * on the EncodeX and DecodeX helpers. Values are applied kind by kind in kControlKindOrder.
 * WindowSettingsRestore reads the file on a thread and queues the apply onto the window thread,
 * and Finish waits for the read and applies at once if the queued call has not run yet.
 */
#include "gui/pinduoduo/control_settings.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

#include <algorithm>
#include <mutex>
#include <optional>

namespace qorvalin::pinduoduo {
namespace {

std::optional<ControlKind> KindOf(const QWidget* widget) {
  if (qobject_cast<const QRadioButton*>(widget)) return ControlKind::Radio;
  if (qobject_cast<const QCheckBox*>(widget)) return ControlKind::Check;
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
      qobject_cast<const QTextEdit*>(widget))
    return ControlKind::Edit;
  if (qobject_cast<const QComboBox*>(widget)) return ControlKind::Combo;
  // A date edit is a spin box, so its inner line edit is left out by InsideCompoundControl.
  if (qobject_cast<const QDateTimeEdit*>(widget)) return ControlKind::Date;
  return std::nullopt;
}

// The inner line edit of a combo or spin box belongs to that control.
bool InsideCompoundControl(const QWidget* widget) {
  // The walk stops at the first window, so a combo in a parent window does not count.
  for (const QWidget* p = widget->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
  return false;
}

struct Control {
  QWidget* widget;
  ControlKind kind;
};

std::vector<Control> Controls(QWidget* window) {
  std::vector<Control> controls;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    // Unnamed widgets and Qt's own qt_ widgets have no name to save under.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    // Widgets in child windows, such as dialogs, belong to those windows and are left out.
    if (widget->window() != window || InsideCompoundControl(widget)) continue;
    if (widget->property(kNotSavedProperty).toBool()) continue;
    if (std::optional<ControlKind> kind = KindOf(widget)) controls.push_back({widget, *kind});
  }
  return controls;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// Edits show lines with "\n"; the file's form counts them in CR LF.
QString FromFileLines(const std::string& text) {
  QString result = QString::fromStdString(text);
  // Only CR LF pairs become "\n"; a lone CR stays.
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return result;
}

std::string Encode(const Control& control) {
  QWidget* w = control.widget;
  switch (control.kind) {
    case ControlKind::Radio:
    case ControlKind::Check:
      // The static casts are sound because each kind was found by qobject_cast in KindOf.
      return EncodeFlag(static_cast<QAbstractButton*>(w)->isChecked());
    case ControlKind::Edit:
      if (auto* line = qobject_cast<QLineEdit*>(w)) return EncodeEditText(Utf8(line->text()));
      if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return EncodeEditText(Utf8(plain->toPlainText()));
      return EncodeEditText(Utf8(static_cast<QTextEdit*>(w)->toPlainText()));
    case ControlKind::Combo: {
      auto* combo = static_cast<QComboBox*>(w);
      ComboState state;
      for (int i = 0; i < combo->count(); ++i)
        state.items.push_back({Utf8(combo->itemText(i)), combo->itemData(i).toLongLong()});
      state.selected = combo->currentIndex();
      state.text = Utf8(combo->currentText());
      return EncodeCombo(state);
    }
    case ControlKind::Date: {
      const QDateTime at = static_cast<QDateTimeEdit*>(w)->dateTime();
      const QDate d = at.date();
      const QTime t = at.time();
      // Stored down to the second; milliseconds are not kept.
      return EncodeDate({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
    }
  }
  return {};
}

void Apply(const Control& control, const std::string& value) {
  QWidget* w = control.widget;
  switch (control.kind) {
    case ControlKind::Radio:
    case ControlKind::Check:
      // A value that cannot be decoded leaves the control as it is, in every kind.
      if (std::optional<bool> on = DecodeFlag(value)) static_cast<QAbstractButton*>(w)->setChecked(*on);
      return;
    case ControlKind::Edit: {
      std::optional<std::string> text = DecodeEditText(value);
      if (!text) return;
      if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(FromFileLines(*text));
      else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(FromFileLines(*text));
      else
        static_cast<QTextEdit*>(w)->setPlainText(FromFileLines(*text));
      return;
    }
    case ControlKind::Combo: {
      std::optional<ComboState> state = DecodeCombo(value);
      if (!state) return;
      auto* combo = static_cast<QComboBox*>(w);
      const int before = combo->currentIndex();
      // The combo's items are replaced by the saved list.
      combo->clear();
      for (const ComboItem& item : state->items)
        combo->addItem(QString::fromStdString(item.text), QVariant::fromValue<qlonglong>(item.value));
      // A selection past the list comes back as none: a fixed list keeps the
      // choice it had (no rule has a meaning for none, and a decimals rule of
      // none made every price empty).
      const bool none = state->selected < 0 && !combo->isEditable() && combo->count() > 0;
      // E.g. a fixed combo at item 2 of 3 reading a selection of -1 stays at 2. An editable combo
      // takes -1 as it is and gets its saved text.
      combo->setCurrentIndex(none ? std::clamp(before, 0, combo->count() - 1) : state->selected);
      if (combo->isEditable()) combo->setEditText(QString::fromStdString(state->text));
      return;
    }
    case ControlKind::Date: {
      std::optional<DateValue> d = DecodeDate(value);
      if (!d) return;
      static_cast<QDateTimeEdit*>(w)->setDateTime(
          QDateTime(QDate(d->year, d->month, d->day), QTime(d->hour, d->minute, d->second)));
      return;
    }
  }
}

}  // namespace

std::vector<ControlSetting> CollectControlSettings(QWidget* window) {
  std::vector<ControlSetting> settings;
  for (const Control& control : Controls(window))
    settings.push_back({control.kind, Utf8(control.widget->objectName()), Encode(control)});
  return settings;
}

void ApplyControlSettings(QWidget* window, const std::vector<ControlSetting>& values) {
  // Names repeat nowhere in a window, but a file read for another layout may
  // name controls that no longer exist: those are skipped.
  const std::vector<Control> controls = Controls(window);
  // Values are applied by kind in kControlKindOrder, whatever their order in the file; empty
  // values are skipped.
  for (ControlKind kind : kControlKindOrder)
    for (const ControlSetting& value : values) {
      if (value.kind != kind || value.value.empty()) continue;
      const QString name = QString::fromStdString(value.name);
      for (const Control& control : controls)
        if (control.kind == kind && control.widget->objectName() == name) Apply(control, value.value);
    }
}

void SaveWindowSettings(QWidget* window, const std::filesystem::path& file) {
  WriteWindowSettings(file, CollectControlSettings(window));
}

void RestoreWindowSettings(QWidget* window, const std::filesystem::path& file) {
  ApplyControlSettings(window, ReadAllWindowSettings(file));
}

struct WindowSettingsRestore::State {
  std::mutex mutex;
  std::vector<ControlSetting> values;
  bool applied = false;  // window thread only
};

WindowSettingsRestore::WindowSettingsRestore(QWidget* window, std::filesystem::path file)
    : window_(window), state_(std::make_shared<State>()) {
  // The thread reads every value of the file; the values meet their controls
  // on the window thread, so controls added after the window was built (a tab's
  // content put in by its owner) are restored too.
  reader_ = std::jthread([state = state_, window, file = std::move(file)] {
    // The file is read on this thread, off the window thread.
    std::vector<ControlSetting> values = ReadAllWindowSettings(file);
    {
      std::lock_guard lock(state->mutex);
      state->values = std::move(values);
    }
    // Delivered only while the window exists: posted events die with their receiver.
    QMetaObject::invokeMethod(
        window,
        [state, window] {
          // Finish may have applied the values already; this flag keeps them from being applied
          // twice.
          if (state->applied) return;
          state->applied = true;
          // The values were written under the same lock by the reader.
          std::lock_guard lock(state->mutex);
          ApplyControlSettings(window, state->values);
        },
        Qt::QueuedConnection);
  });
}

WindowSettingsRestore::~WindowSettingsRestore() = default;

bool WindowSettingsRestore::Applied() const { return state_->applied; }

void WindowSettingsRestore::Finish() {
  if (state_->applied) return;
  // Joining ensures the values are read; the queued call, if it comes later, then finds applied
  // set and returns.
  if (reader_.joinable()) reader_.join();
  state_->applied = true;
  // With no window, only the flag is set.
  if (!window_) return;
  std::lock_guard lock(state_->mutex);
  ApplyControlSettings(window_, state_->values);
}

}  // namespace qorvalin::pinduoduo
