#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace helpers {

// Time is a calendar date and time of day in UTC, as a stored date-time text
// gives it: whole seconds since the epoch plus the fractional second that
// text may carry (0 <= Fraction < 1 s). Years 0000 to 9999 fit.
struct Time {
  std::chrono::sys_seconds Seconds{};
  std::chrono::nanoseconds Fraction{0};

  friend bool operator==(const Time&, const Time&) = default;
};

// Reads a stored date-time text strictly ("2023-01-05 10:00:00": four-digit
// year, two-digit month and day, one blank, hour of one or two digits,
// two-digit minute and second, an optional fraction after "." or ","),
// taken as UTC. The failure's text quotes the input and names the field out
// of range, the part that did not match, or the extra text.
error::Expected<Time> ParseDateTime(std::string_view dateTime);

// The long Russian date: "5 января 2023". The time of day is ignored.
std::string FormatDateStr(const Time& date);

// The form-field date: "2023-01-05". The time of day is ignored.
std::string FormatDateForm(const Time& date);

// Hours and minutes of the time: "09:05".
std::string FormatTimeOfDay(const Time& time);

// The server's local date and time now (the process's TZ), as a stored
// date-time text with microseconds: "2025-03-04 10:00:00.123456".
std::string LocalTimeNow();

// The server's local date and time (the process's TZ) at `at`, in whole
// seconds, as a stored date-time text: "2025-03-04 10:00:00".
std::string LocalDateTime(std::chrono::system_clock::time_point at);

// The moment at which the server's local clock shows `wallClock` (a time
// read from a stored date-time text, whose fields are local). A time that
// the zone skips or shows twice (a change of daylight saving) comes out
// within the hour of the change. Safe on any thread.
std::chrono::system_clock::time_point LocalToSystem(const Time& wallClock);

}  // namespace helpers
