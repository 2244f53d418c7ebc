/*
 * Turns a QDateTime into local-time text. It picks one of four pattern sets by style, takes the
 * date and/or time pattern that part selects, turns hh into HH on a 24-hour clock, and expands
 * each pattern with a byte walk. The overload without a clock resolves "now" and the locale's
 * clock, then hands over to the explicit overload.
 */
#include "platform/time_text.h"

#include <QLocale>

#include <array>
#include <cstdio>

namespace qorvalin::platform {

namespace {

// Each style has five patterns. The full date pattern ends in its separating space (except in
// style 3), and part 1 trims that space.
struct StylePatterns {
  const char* date;
  const char* time;
  const char* month_day;
  const char* hour_minute;
  const char* minute_second;
};

// The array index is the style number, 0 to 3.
constexpr std::array<StylePatterns, 4> kStyles{{
    {"yyyy年MM月dd日 ", "hh时mm分ss秒", "MM月dd日", "hh时mm分", "mm分ss秒"},
    {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
}};

// Removes only ASCII spaces, at both ends. A text of spaces alone gives "".
std::string TrimBlanks(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

std::string Number(int value, int width) {
  char buf[16];
  // The width is a minimum, padded with zeros. Example: 7 at width 2 gives "07", while year 12345
  // at width 4 keeps all five digits.
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Expands yyyy, MM, dd, HH, hh, mm, ss; everything else is copied as it stands.
// The patterns are fixed UTF-8 texts whose multi-byte characters never contain
// these ASCII letters, so a byte walk is safe.
std::string Expand(std::string_view pattern, const QDate& date, const QTime& time) {
  std::string out;
  std::size_t i = 0;
  // substr stops at the end of the pattern, so a token near the end compares a shorter text and
  // fails instead of reading past the end.
  auto next_is = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
  while (i < pattern.size()) {
    if (next_is("yyyy")) {
      out += Number(date.year(), 4);
      i += 4;
    } else if (next_is("MM")) {
      out += Number(date.month(), 2);
      i += 2;
    } else if (next_is("dd")) {
      out += Number(date.day(), 2);
      i += 2;
    } else if (next_is("HH")) {
      out += Number(time.hour(), 2);
      i += 2;
    } else if (next_is("hh")) {
      // The 12-hour form maps hour 0 to 12 and 13 to 1, printed as "01", with no day-half marker.
      const int h = time.hour() % 12;
      out += Number(h == 0 ? 12 : h, 2);
      i += 2;
    } else if (next_is("mm")) {
      out += Number(time.minute(), 2);
      i += 2;
    } else if (next_is("ss")) {
      out += Number(time.second(), 2);
      i += 2;
    } else {
      out.push_back(pattern[i]);
      ++i;
    }
  }
  return out;
}

// Each hh becomes HH, so Expand prints the hour 0 to 23. The search goes on 2 bytes past the
// replaced token, and mm is untouched because case differs.
std::string ToTwentyFourHour(std::string pattern) {
  for (std::size_t pos = pattern.find("hh"); pos != std::string::npos; pos = pattern.find("hh", pos + 2)) {
    pattern.replace(pos, 2, "HH");
  }
  return pattern;
}

}  // namespace

// 'H' in a Qt time format is the 24-hour hour, so its presence in the system locale's format
// decides the clock.
bool LocaleUses24Hour() { return QLocale::system().timeFormat().contains(QLatin1Char('H')); }

std::string TimeToText(std::optional<QDateTime> time, int style, int part) {
  // The locale is read again on each call.
  return TimeToText(time ? *time : QDateTime::currentDateTime(), style, part, LocaleUses24Hour());
}

std::string TimeToText(const QDateTime& time, int style, int part, bool twenty_four_hour) {
  if (!time.isValid()) return {};
  // The text always shows the local clock. Year 0 and negative years give "", because Number would
  // print them with a minus sign.
  const QDateTime local = time.toLocalTime();
  const QDate date = local.date();
  const QTime clock = local.time();
  if (!date.isValid() || !clock.isValid() || date.year() < 1) return {};
  if (style < 0 || style > 3) style = 0;
  const StylePatterns& p = kStyles[static_cast<std::size_t>(style)];

  std::string date_pattern = p.date;
  std::string time_pattern = p.time;
  switch (part) {
    // Example: style 1 turns "yyyy-MM-dd " into "yyyy-MM-dd".
    case 1: date_pattern = TrimBlanks(date_pattern); time_pattern.clear(); break;
    case 2: date_pattern = p.month_day; time_pattern.clear(); break;
    case 3: date_pattern.clear(); break;
    case 4: date_pattern.clear(); time_pattern = p.hour_minute; break;
    case 5: date_pattern.clear(); time_pattern = p.minute_second; break;
    default: break;
  }
  // This runs after part is chosen, so it also covers the hour-and-minute pattern. Example: style
  // 1, part 4, 14:05:09 gives "14:05" on a 24-hour clock and "02:05" otherwise.
  if (twenty_four_hour) time_pattern = ToTwentyFourHour(time_pattern);

  // An emptied piece is skipped; every real pattern has at least 4 bytes.
  std::string out;
  // The date pattern carries its own trailing space, so plain concatenation gives "2024-03-07
  // 14:05:09" for style 1 and no space in style 3.
  if (date_pattern.size() >= 3) out += Expand(date_pattern, date, clock);
  if (time_pattern.size() >= 3) out += Expand(time_pattern, date, clock);
  return out;
}

}  // namespace qorvalin::platform
