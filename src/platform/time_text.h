#pragma once

#include <QDateTime>

#include <optional>
#include <string>

namespace qorvalin::platform {

// True when the user's locale writes times on the 24-hour clock.
bool LocaleUses24Hour();

// The time as text. style 0 "2024年03月07日 14时05分09秒", 1 "2024-03-07 14:05:09",
// 2 "2024/03/07 14/05/09", 3 "20240307140509" (any other style is 0). part
// 1 date, 2 month and day, 3 time, 4 hour and minute, 5 minute and second, any
// other value date and time. No time means now; hours follow the locale's clock
// (12-hour without a day-half marker otherwise). An invalid time gives "".
std::string TimeToText(std::optional<QDateTime> time = std::nullopt, int style = 0, int part = 0);

// The same with the clock given, for callers and tests that must not depend on
// the user's locale.
std::string TimeToText(const QDateTime& time, int style, int part, bool twenty_four_hour);

}  // namespace qorvalin::platform
