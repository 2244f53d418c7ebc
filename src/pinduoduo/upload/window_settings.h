#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/stores.h"

// The Pinduoduo window's settings file: one key per control, the key being the
// control's name, the value in the text forms the sibling tools read and write.
// Only the value codec and the file live here; the window enumerates its
// controls and applies the values (pinduoduo/upload/control_settings_window.h).
namespace qorvalin::pinduoduo {

inline constexpr std::string_view kWindowSettingsFileName = sessions::kStoreSettingsFileName;

// Values longer than this (GBK bytes) come back cut: an edit of several lines
// to its whole lines within the limit, any other value between characters.
// The pending list itself is kept whole in the upload history.
inline constexpr std::size_t kSettingsValueLimit = 10239;

// The kinds of control the file holds, in the order they are saved and restored.
enum class ControlKind { Radio, Check, Edit, Combo, Date };
inline constexpr ControlKind kControlKindOrder[] = {ControlKind::Radio, ControlKind::Check, ControlKind::Edit,
                                                    ControlKind::Combo, ControlKind::Date};

// The section of a kind: "单选框", "选择框", "编辑框", "组合框", "日期框".
std::string_view SectionOf(ControlKind kind);

// SettingsFolder/拼多多采集.ini
std::filesystem::path WindowSettingsPath(const std::filesystem::path& settings_folder);

// Radio buttons and check boxes: "真" / "假". Reading: nothing for an empty
// value, otherwise on unless the value is "假".
std::string EncodeFlag(bool on);
std::optional<bool> DecodeFlag(std::string_view value);

// Edit boxes: every line break (CR LF, or a lone LF or CR) becomes "><br><",
// then every double quote "#引号". Reading turns them back (lines end in CR LF);
// nothing for an empty value, so an emptied box shows its default again.
std::string EncodeEditText(std::string_view text);
std::optional<std::string> DecodeEditText(std::string_view value);

struct ComboItem {
  std::string text;
  std::int64_t value = 0;  // the whole number attached to the item
  bool operator==(const ComboItem&) const = default;
};

struct ComboState {
  std::vector<ComboItem> items;
  int selected = -1;  // -1: nothing selected
  std::string text;   // the combo's current text
  bool operator==(const ComboState&) const = default;
};

// "text<|>value<||>" per item, then "selected<|>text", every double quote as
// "#引号". Reading gives nothing for a value that is not whole in that form:
// empty, without any "<||>", an item without its "<|>number", or a last piece
// that is not "number<|>text" (a file cut inside the value). The combo then
// keeps the items it was built with rather than taking the ones left before
// the cut, and the next save writes those, never the damaged value.
std::string EncodeCombo(const ComboState& state);
std::optional<ComboState> DecodeCombo(std::string_view value);

struct DateValue {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  bool operator==(const DateValue&) const = default;
};

// "%d年%d月%d日", then "%d时%d分%d秒", "%d时%d分" or "%d时" for the time of day,
// the shortest form that keeps it, nothing at midnight. Reading gives nothing
// for a text that is not such a date or names no real day.
std::string EncodeDate(const DateValue& date);
std::optional<DateValue> DecodeDate(std::string_view value);

struct ControlSetting {
  ControlKind kind = ControlKind::Edit;
  std::string name;   // the control's name, the key
  std::string value;  // the encoded value ("" when the file has none)
};

// Every value the file holds for the five kinds, whatever controls a window has
// now (each cut to kSettingsValueLimit as said there); empty for a missing or
// unreadable file. Safe on any thread.
std::vector<ControlSetting> ReadAllWindowSettings(const std::filesystem::path& file);

// Writes every value in one atomic replace of the file (owner-only), creating
// the folder when missing. False when nothing could be written.
bool WriteWindowSettings(const std::filesystem::path& file, const std::vector<ControlSetting>& controls);

}  // namespace qorvalin::pinduoduo
