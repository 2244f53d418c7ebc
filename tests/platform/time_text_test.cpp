/*
 * Checks TimeToText against two fixed times across every style and part code. It also checks the
 * 12-hour clock, an invalid time, the default arguments and a year below 1000.
 */
#include "platform/time_text.h"

#include <gtest/gtest.h>

namespace qorvalin::platform {
namespace {

// The afternoon hour 14 tells the 24-hour and 12-hour clocks apart. The hour 0 at midnight shows
// how the 12-hour clock renders midnight.
const QDateTime kAfternoon(QDate(2024, 3, 7), QTime(14, 5, 9));
const QDateTime kMidnight(QDate(2024, 12, 31), QTime(0, 7, 3));

TEST(TimeToText, EveryStyleAndPartOnTheTwentyFourHourClock) {
  const struct {
    int style;
    int part;
    const char* text;
  } cases[] = {
      {0, 0, "2024年03月07日 14时05分09秒"},
      {0, 1, "2024年03月07日"},
      {0, 2, "03月07日"},
      {0, 3, "14时05分09秒"},
      {0, 4, "14时05分"},
      {0, 5, "05分09秒"},
      {1, 0, "2024-03-07 14:05:09"},
      {1, 1, "2024-03-07"},
      {1, 2, "03-07"},
      {1, 4, "14:05"},
      {1, 5, "05:09"},
      {2, 0, "2024/03/07 14/05/09"},
      {2, 2, "03/07"},
      {2, 3, "14/05/09"},
      {3, 0, "20240307140509"},
      {3, 1, "20240307"},
      {3, 2, "0307"},
      {3, 4, "1405"},
      {3, 5, "0509"},
      {7, 1, "2024年03月07日"},   // unknown style is 0
      {-1, 9, "2024年03月07日 14时05分09秒"},  // unknown part is date and time
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeToText(kAfternoon, c.style, c.part, true), c.text) << c.style << "/" << c.part;
}

TEST(TimeToText, TwelveHourClockHasNoDayHalfMarker) {
  // On the 12-hour clock, hour 14 becomes 02, and no AM or PM marker is added.
  EXPECT_EQ(TimeToText(kAfternoon, 1, 0, false), "2024-03-07 02:05:09");
  // On the 12-hour clock, hour 0 is shown as 12.
  EXPECT_EQ(TimeToText(kMidnight, 1, 3, false), "12:07:03");
  EXPECT_EQ(TimeToText(kMidnight, 1, 3, true), "00:07:03");
}

TEST(TimeToText, DefaultsAndInvalidTime) {
  EXPECT_EQ(TimeToText(QDateTime()), "");
  // Passing nullopt formats the current time.
  const std::string today = TimeToText(std::nullopt, 0, 1);
  EXPECT_EQ(today, TimeToText(QDateTime::currentDateTime(), 0, 1, true));
  // Left out, style and part default to 0, and the clock follows LocaleUses24Hour.
  EXPECT_EQ(TimeToText(kAfternoon), TimeToText(kAfternoon, 0, 0, LocaleUses24Hour()));
  // The year 987 is padded to four digits as 0987.
  EXPECT_EQ(TimeToText(QDateTime(QDate(987, 1, 2), QTime(1, 2, 3)), 3, 1, true), "09870102");
}

}  // namespace
}  // namespace qorvalin::platform
