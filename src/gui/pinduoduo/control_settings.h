#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "pinduoduo/upload/window_settings.h"

// Saving and restoring a window's controls by kind and object name, so a control
// added to the window is kept without further code. The value forms and the file
// are in window_settings.h; this is the widget side.
namespace qorvalin::pinduoduo {

// A control with this property set to true is not kept in the settings file:
// it shows state that lives elsewhere (the store selector shows the store list).
inline constexpr char kNotSavedProperty[] = "qorvalin_not_saved";

// The window's controls the file keeps, each with its current value encoded:
// radio buttons, check boxes, edits (single and multi-line), combos and date
// boxes that carry an object name and belong to this window (not to a dialog
// it has open, nor the inner edit of a combo or spin box).
std::vector<ControlSetting> CollectControlSettings(QWidget* window);

// Sets every control named in `values` whose value is readable; an empty or
// unreadable value leaves the control as it is.
void ApplyControlSettings(QWidget* window, const std::vector<ControlSetting>& values);

// Writes every control of the window to the file (window thread).
void SaveWindowSettings(QWidget* window, const std::filesystem::path& file);

// Reads the file and applies it at once (window thread).
void RestoreWindowSettings(QWidget* window, const std::filesystem::path& file);

// The restore a window starts when it is created: the file is read on a thread
// of its own and the values are applied on the window's thread, so the window
// is on screen and usable meanwhile. Controls added before the values arrive
// (in the same turn of the event loop as the window's creation) get theirs too.
class WindowSettingsRestore {
 public:
  WindowSettingsRestore(QWidget* window, std::filesystem::path file);
  ~WindowSettingsRestore();

  // True once the values are on the controls.
  bool Applied() const;
  // Waits for the read and applies the values now when that has not happened
  // yet; a window calls it before saving, so a quick close never writes its
  // defaults over the seller's settings.
  void Finish();

 private:
  struct State;
  QPointer<QWidget> window_;
  std::shared_ptr<State> state_;
  std::jthread reader_;
};

}  // namespace qorvalin::pinduoduo
