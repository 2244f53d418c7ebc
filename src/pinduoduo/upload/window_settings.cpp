#include "pinduoduo/upload/window_settings.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "platform/file_io.h"
#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

constexpr std::string_view kLineBreak = "><br><";
constexpr std::string_view kQuoteMarker = "#引号";
constexpr std::string_view kItemEnd = "<||>";
constexpr std::string_view kPartSeparator = "<|>";

std::string_view Before(std::string_view piece, std::string_view marker) {
  const std::size_t at = piece.find(marker);
  return at == std::string_view::npos ? piece : piece.substr(0, at);
}

std::string_view AfterLast(std::string_view piece, std::string_view marker) {
  const std::size_t at = piece.rfind(marker);
  return at == std::string_view::npos ? piece : piece.substr(at + marker.size());
}

// A whole number and the text behind it; false when the text does not start with digits.
bool TakeNumber(std::string_view& text, int& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr == begin) return false;
  text.remove_prefix(static_cast<std::size_t>(ptr - begin));
  return true;
}

bool TakeUnit(std::string_view& text, std::string_view unit) {
  if (!text.starts_with(unit)) return false;
  text.remove_prefix(unit.size());
  return true;
}

// A whole number written in decimal digits (a minus sign first allowed), the
// whole text; nothing for anything else.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A value cut to the read limit. An edit's lines stand "><br><" apart, and a
// cut inside a line leaves half a path in the pending list that names no file
// (or another one): such a value keeps its whole lines only. A value of one
// line is cut between characters, as the read limit always did.
std::string CutToLimit(ControlKind kind, std::string value) {
  if (platform::GbkLength(value) <= kSettingsValueLimit) return value;
  std::string cut = platform::TruncateToGbkBytes(value, kSettingsValueLimit);
  if (kind != ControlKind::Edit) return cut;
  // A line break that starts within the last bytes kept (perhaps itself cut)
  // ends a whole line.
  const std::size_t from = cut.size() >= kLineBreak.size() ? cut.size() - kLineBreak.size() + 1 : 0;
  const std::size_t next = value.find(kLineBreak, from);
  if (next != std::string::npos && next <= cut.size()) return value.substr(0, next);
  const std::size_t last = cut.rfind(kLineBreak);
  return last == std::string::npos ? cut : cut.substr(0, last);
}

}  // namespace

std::string_view SectionOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Radio: return "单选框";
    case ControlKind::Check: return "选择框";
    case ControlKind::Edit: return "编辑框";
    case ControlKind::Combo: return "组合框";
    case ControlKind::Date: return "日期框";
  }
  return "编辑框";
}

std::filesystem::path WindowSettingsPath(const std::filesystem::path& settings_folder) {
  return settings_folder / platform::ToPath(kWindowSettingsFileName);
}

std::string EncodeFlag(bool on) { return on ? "真" : "假"; }

std::optional<bool> DecodeFlag(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return value != "假";
}

std::string EncodeEditText(std::string_view text) {
  // A lone LF or CR is a line break too: left in the value it would end the
  // ini line, and the write would refuse the key.
  std::string lines = platform::ReplaceAll(text, "\r\n", "\n");
  lines = platform::ReplaceAll(lines, "\r", "\n");
  return platform::ReplaceAll(platform::ReplaceAll(lines, "\n", kLineBreak), "\"", kQuoteMarker);
}

std::optional<std::string> DecodeEditText(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return platform::ReplaceAll(platform::ReplaceAll(value, kLineBreak, "\r\n"), kQuoteMarker, "\"");
}

std::string EncodeCombo(const ComboState& state) {
  std::string value;
  for (const ComboItem& item : state.items) {
    value += item.text;
    value += kPartSeparator;
    value += std::to_string(item.value);
    value += kItemEnd;
  }
  value += std::to_string(state.selected);
  value += kPartSeparator;
  value += state.text;
  return platform::ReplaceAll(value, "\"", kQuoteMarker);
}

std::optional<ComboState> DecodeCombo(std::string_view value) {
  const std::string text = platform::ReplaceAll(value, kQuoteMarker, "\"");
  if (text.empty() || text.find(kItemEnd) == std::string::npos) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view rest = text;
  for (std::size_t at = rest.find(kItemEnd); at != std::string_view::npos; at = rest.find(kItemEnd)) {
    pieces.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kItemEnd.size());
  }
  pieces.push_back(rest);

  // Every piece as written: "text<|>number" per item, "number<|>text" last.
  // A value cut short (a file that ends inside it) breaks the last piece: read
  // anyway, it would replace the window's items with the ones left before
  // the cut, and the next save would keep only those.
  ComboState state;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const std::optional<std::int64_t> item_value = WholeNumber(AfterLast(piece, kPartSeparator));
    if (piece.find(kPartSeparator) == std::string_view::npos || !item_value) return std::nullopt;
    state.items.push_back({std::string(Before(piece, kPartSeparator)), *item_value});
  }
  const std::string_view last = pieces.back();
  const std::optional<std::int64_t> selected = WholeNumber(Before(last, kPartSeparator));
  if (last.find(kPartSeparator) == std::string_view::npos || !selected) return std::nullopt;
  state.selected = *selected >= 0 && *selected < static_cast<std::int64_t>(state.items.size()) ? static_cast<int>(*selected) : -1;
  state.text = std::string(AfterLast(last, kPartSeparator));
  return state;
}

std::string EncodeDate(const DateValue& d) {
  char buffer[96];
  int n = std::snprintf(buffer, sizeof buffer, "%d年%d月%d日", d.year, d.month, d.day);
  std::string text(buffer, static_cast<std::size_t>(n));
  if (d.hour == 0 && d.minute == 0 && d.second == 0) return text;
  if (d.second != 0)
    n = std::snprintf(buffer, sizeof buffer, "%d时%d分%d秒", d.hour, d.minute, d.second);
  else if (d.minute != 0)
    n = std::snprintf(buffer, sizeof buffer, "%d时%d分", d.hour, d.minute);
  else
    n = std::snprintf(buffer, sizeof buffer, "%d时", d.hour);
  return text + std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<DateValue> DecodeDate(std::string_view value) {
  DateValue d;
  std::string_view t = value;
  if (!TakeNumber(t, d.year) || !TakeUnit(t, "年") || !TakeNumber(t, d.month) || !TakeUnit(t, "月") ||
      !TakeNumber(t, d.day) || !TakeUnit(t, "日"))
    return std::nullopt;
  if (!t.empty()) {
    if (!TakeNumber(t, d.hour) || !TakeUnit(t, "时")) return std::nullopt;
    if (!t.empty() && (!TakeNumber(t, d.minute) || !TakeUnit(t, "分"))) return std::nullopt;
    if (!t.empty() && (!TakeNumber(t, d.second) || !TakeUnit(t, "秒"))) return std::nullopt;
    if (!t.empty()) return std::nullopt;
  }
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
    return std::nullopt;
  if (d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 || d.second < 0 || d.second > 59) return std::nullopt;
  return d;
}

std::vector<ControlSetting> ReadAllWindowSettings(const std::filesystem::path& file) {
  std::vector<ControlSetting> values;
  for (ControlKind kind : kControlKindOrder)
    for (auto& [key, value] : platform::ReadProfileSection(file, SectionOf(kind)))
      values.push_back({kind, std::move(key), CutToLimit(kind, std::move(value))});
  return values;
}

bool WriteWindowSettings(const std::filesystem::path& file, const std::vector<ControlSetting>& controls) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::vector<platform::ProfileEntry> entries;
  entries.reserve(controls.size());
  for (ControlKind kind : kControlKindOrder)
    for (const ControlSetting& control : controls)
      if (control.kind == kind) entries.push_back({std::string(SectionOf(kind)), control.name, control.value});
  return platform::WriteProfileStrings(file, entries, {.owner_only = true});
}

}  // namespace qorvalin::pinduoduo
