/*
 * Converts between stored date-time texts, the Time value and the system clock. Parsing walks a
 * Reader over the text from left to right: each step either consumes one element or leaves the
 * rest untouched for the failure message, and the first failure ends the parse. The Format
 * functions for dates and times of day do plain calendar arithmetic on the UTC fields, without a
 * time zone. The three Local functions go through localtime_r and so depend on the process's zone.
 */
#include "internal/helpers/datetime.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>

namespace helpers {
namespace {

using namespace std::chrono;

// The Russian genitive month name for a two-digit month text; empty for any other text.
std::string_view getMonthStr(std::string_view month) {
  static constexpr std::array<std::string_view, 12> kNames{
      "января", "февраля", "марта",    "апреля",  "мая",    "июня",
      "июля",   "августа", "сентября", "октября", "ноября", "декабря",
  };
  // The character checks still let "00" and "13" to "19" through, so the range check below is what
  // keeps the index within the twelve names.
  if (month.size() != 2 || month[0] < '0' || month[0] > '1' || month[1] < '0' || month[1] > '9') return {};
  const int number = (month[0] - '0') * 10 + (month[1] - '0');
  if (number < 1 || number > 12) return {};
  return kNames[number - 1];
}

std::string TwoDigits(unsigned value) {
  // The remainder keeps the text at two digits whatever the value, so 5 gives "05" and 123 gives
  // "23".
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
  return buffer;
}

std::string FourDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", value);
  return buffer;
}

// The input in double quotes, with quotes, backslashes and control bytes escaped.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Compared as unsigned, because bytes of 0x80 and above may be negative as char and would then
    // pass for control bytes; UTF-8 text is copied as it is.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the layout's elements off the front of the input, keeping the whole
// input for failure texts.
class Reader {
 public:
  // Holds views only, so the text behind the input must outlive the reader.
  explicit Reader(std::string_view input) : input_(input), rest_(input) {}

  // Exactly `width` digits (or, with `upTo`, one to `width` of them).
  std::optional<int> Number(std::size_t width, bool upTo = false) {
    std::size_t digits = 0;
    while (digits < width && digits < rest_.size() && IsDigit(rest_[digits])) ++digits;
    // Returns before anything is consumed, so that a following Mismatch quotes the text from the
    // start of the element that failed.
    if (digits == 0 || (!upTo && digits < width)) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (rest_[i] - '0');
    rest_.remove_prefix(digits);
    return value;
  }

  bool Literal(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // A fraction right after the seconds: "." or "," and at least one digit,
  // kept to nanoseconds (further digits are read and dropped).
  nanoseconds Fraction() {
    // A mark without a digit after it is not consumed: "10:00:00." leaves ".", which ParseDateTime
    // then reports as extra text.
    if (rest_.size() < 2 || (rest_[0] != '.' && rest_[0] != ',') || !IsDigit(rest_[1])) return nanoseconds(0);
    rest_.remove_prefix(1);
    std::int64_t value = 0;
    int digits = 0;
    for (; !rest_.empty() && IsDigit(rest_.front()); rest_.remove_prefix(1)) {
      if (digits < 9) {
        value = value * 10 + (rest_.front() - '0');
        ++digits;
      }
    }
    // Scales a short fraction up to nanoseconds: ".5" reads as 5 with one digit, and eight more
    // steps make it 500000000.
    for (; digits < 9; ++digits) value *= 10;
    return nanoseconds(value);
  }

  std::string_view Rest() const { return rest_; }

  error::Error Mismatch(std::string_view part) const {
    return error::Error(Prefix() + "cannot parse " + Quote(rest_) + " as " + std::string(part));
  }
  error::Error OutOfRange(std::string_view field) const {
    return error::Error(Prefix() + std::string(field) + " out of range");
  }
  error::Error ExtraText() const { return error::Error(Prefix() + "extra text: " + Quote(rest_)); }

 private:
  std::string Prefix() const { return "parsing time " + Quote(input_) + ": "; }

  std::string_view input_;
  std::string_view rest_;
};

}  // namespace

error::Expected<Time> ParseDateTime(std::string_view dateTime) {
  Reader in(dateTime);
  // Takes four digits even when more follow: "20235-01-05" reads 2023 and then fails at the "-"
  // with "5-01-05" as the rest.
  const std::optional<int> year = in.Number(4);
  if (!year) return error::Fail(in.Mismatch("four-digit year"));
  if (!in.Literal('-')) return error::Fail(in.Mismatch("\"-\""));
  const std::optional<int> month = in.Number(2);
  if (!month) return error::Fail(in.Mismatch("two-digit month"));
  if (*month < 1 || *month > 12) return error::Fail(in.OutOfRange("month"));
  if (!in.Literal('-')) return error::Fail(in.Mismatch("\"-\""));
  const std::optional<int> day = in.Number(2);
  if (!day) return error::Fail(in.Mismatch("two-digit day"));
  if (!in.Literal(' ')) return error::Fail(in.Mismatch("\" \""));
  const std::optional<int> hour = in.Number(2, /*upTo=*/true);
  if (!hour) return error::Fail(in.Mismatch("hour"));
  if (*hour > 23) return error::Fail(in.OutOfRange("hour"));
  if (!in.Literal(':')) return error::Fail(in.Mismatch("\":\""));
  const std::optional<int> minute = in.Number(2);
  if (!minute) return error::Fail(in.Mismatch("two-digit minute"));
  if (*minute > 59) return error::Fail(in.OutOfRange("minute"));
  if (!in.Literal(':')) return error::Fail(in.Mismatch("\":\""));
  const std::optional<int> second = in.Number(2);
  if (!second) return error::Fail(in.Mismatch("two-digit second"));
  if (*second > 59) return error::Fail(in.OutOfRange("second"));
  const nanoseconds fraction = in.Fraction();
  if (!in.Rest().empty()) return error::Fail(in.ExtraText());

  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // The day waits until here because its limit depends on month and year: 2023-02-29 is refused,
  // 2024-02-29 passes. Year and month are already within range, so a date that is not ok can only
  // have a bad day. A wrong time of day is reported before a wrong day.
  if (!date.ok()) return error::Fail(in.OutOfRange("day"));
  const sys_seconds seconds =
      sys_days(date) + hours(*hour) + minutes(*minute) + std::chrono::seconds(*second);
  return Time{seconds, fraction};
}

std::string FormatDateStr(const Time& date) {
  // floor rounds towards the past, so a moment before 1970 still falls on its own day; a plain
  // cast would round towards zero and give the day after.
  const year_month_day ymd(floor<days>(date.Seconds));
  return std::to_string(static_cast<unsigned>(ymd.day())) + " " +
         std::string(getMonthStr(TwoDigits(static_cast<unsigned>(ymd.month())))) + " " +
         FourDigits(static_cast<int>(ymd.year()));
}

std::string FormatDateForm(const Time& date) {
  const year_month_day ymd(floor<days>(date.Seconds));
  return FourDigits(static_cast<int>(ymd.year())) + "-" + TwoDigits(static_cast<unsigned>(ymd.month())) +
         "-" + TwoDigits(static_cast<unsigned>(ymd.day()));
}

std::string FormatTimeOfDay(const Time& time) {
  // Taking off the start of the day leaves 0 to 86399 seconds. Seconds are dropped, not rounded:
  // 09:05:59 gives "09:05".
  const hh_mm_ss clock(time.Seconds - floor<days>(time.Seconds));
  return TwoDigits(static_cast<unsigned>(clock.hours().count())) + ":" +
         TwoDigits(static_cast<unsigned>(clock.minutes().count()));
}

std::string LocalTimeNow() {
  // A single reading of the clock feeds both parts of the text, so the microseconds belong to the
  // second printed before them.
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char micros[16];
  std::snprintf(
      micros, sizeof micros, ".%06lld",
      static_cast<long long>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000));
  return std::string(text, n) + micros;
}

std::string LocalDateTime(system_clock::time_point at) {
  // Rounds down explicitly, so that a moment half a second before the epoch gives the second it
  // lies in, -1, and not 0.
  const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(at));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

system_clock::time_point LocalToSystem(const Time& wallClock) {
  // The fields read as UTC, less the zone's offset there. localtime_r, not
  // mktime, which reads TZ again on every call and so races with itself
  // across threads; the second round finds the offset on the right side of
  // a change of daylight saving.
  const std::time_t asUTC = wallClock.Seconds.time_since_epoch().count();
  std::time_t at = asUTC;
  // Example: a zone moves from +1 h to +2 h at 01:00 UTC and the wall clock shows 01:30 that day.
  // Round one looks up 01:30 UTC, finds +2 h and gets 23:30 of the day before; round two finds +1
  // h there and gets 00:30 UTC, which is right.
  for (int round = 0; round < 2; ++round) {
    std::tm local{};
    localtime_r(&at, &local);
    at = asUTC - local.tm_gmtoff;
  }
  return system_clock::from_time_t(at) + duration_cast<system_clock::duration>(wallClock.Fraction);
}

}  // namespace helpers
