/*
 * Checks how stored date texts are parsed, printed and tied to the server's time zone. Table rows
 * go through helpers::ParseDateTime, which yields either a value or an error: values are passed to
 * the formatters or compared part by part, errors are compared as whole texts. The zone test
 * carries the parsed wall clock on through LocalToSystem to a moment, and through LocalDateTime
 * back to the same text. Those conversions depend on the process-wide TZ variable, so an InZone
 * object has to be alive while they run.
 */
#include "internal/helpers/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "lib/validate/utf8.h"

namespace {

using namespace std::chrono;

// The rows reach the edges of the layout: a fraction after a dot or a comma, a one-digit hour,
// leap days and the years 0001 and 9999. The long form drops the day's leading zero but keeps four
// digits of the year, so 0001-03-09 becomes "9 марта 0001".
TEST(ParseDateTime, FormatsStoredTexts) {
  const struct {
    std::string stored;
    std::string long_form;
    std::string form_field;
  } cases[] = {
      {"2023-01-05 10:00:00", "5 января 2023", "2023-01-05"},
      {"2021-09-23 18:45:07", "23 сентября 2021", "2021-09-23"},
      {"2020-02-29 00:00:00", "29 февраля 2020", "2020-02-29"},
      {"2022-12-31 23:59:59", "31 декабря 2022", "2022-12-31"},
      {"2019-05-01 08:30:00", "1 мая 2019", "2019-05-01"},
      {"2018-11-17 12:00:00.25", "17 ноября 2018", "2018-11-17"},
      {"2018-11-17 12:00:00,25", "17 ноября 2018", "2018-11-17"},
      {"2023-01-05 7:05:09", "5 января 2023", "2023-01-05"},
      {"2000-02-29 00:00:00", "29 февраля 2000", "2000-02-29"},
      {"0001-03-09 00:00:00", "9 марта 0001", "0001-03-09"},
      {"9999-12-31 23:59:59.999999", "31 декабря 9999", "9999-12-31"},
  };
  for (const auto& c : cases) {
    auto parsed = helpers::ParseDateTime(c.stored);
    // The streamed text is evaluated only when the assertion fails, so error() is not touched
    // while a value is held.
    ASSERT_TRUE(parsed.has_value()) << c.stored << ": " << parsed.error().Text();
    EXPECT_EQ(helpers::FormatDateStr(*parsed), c.long_form) << c.stored;
    EXPECT_EQ(helpers::FormatDateForm(*parsed), c.form_field) << c.stored;
  }
}

TEST(ParseDateTime, NamesEveryMonthInTheGenitive) {
  const char* names[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  for (int month = 1; month <= 12; ++month) {
    // The layout wants two digits for the month, so those below 10 get a zero: 3 gives "2024-03-10
    // 12:00:00".
    const std::string stored =
        "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-10 12:00:00";
    auto parsed = helpers::ParseDateTime(stored);
    ASSERT_TRUE(parsed.has_value()) << stored;
    EXPECT_EQ(helpers::FormatDateStr(*parsed), std::string("10 ") + names[month - 1] + " 2024");
  }
}

// Fraction digits are read as a decimal fraction, not as a count: ",5" is 500ms and ".25" is
// 250ms. Digits after the ninth are dropped, which leaves 123456789ns of ".123456789123".
TEST(ParseDateTime, KeepsTimeOfDayAndFractionInUTC) {
  const struct {
    std::string stored;
    sys_seconds seconds;
    nanoseconds fraction;
  } cases[] = {
      {"2023-01-05 10:00:00", sys_days(2023y / 1 / 5) + 10h, 0ns},
      {"2022-12-31 23:59:59", sys_days(2022y / 12 / 31) + 23h + 59min + 59s, 0ns},
      {"2018-11-17 12:00:00.25", sys_days(2018y / 11 / 17) + 12h, 250ms},
      {"2018-11-17 12:00:00,5", sys_days(2018y / 11 / 17) + 12h, 500ms},
      {"2018-11-17 12:00:00.123456789123", sys_days(2018y / 11 / 17) + 12h, 123456789ns},
      {"1970-01-01 0:00:01.000001", sys_seconds(1s), 1us},
  };
  for (const auto& c : cases) {
    auto parsed = helpers::ParseDateTime(c.stored);
    ASSERT_TRUE(parsed.has_value()) << c.stored;
    EXPECT_EQ(parsed->Seconds, c.seconds) << c.stored;
    EXPECT_EQ(parsed->Fraction, c.fraction) << c.stored;
  }
}

// The reasons also fix the order of the checks. "0000-00-00" is refused for its month, before its
// day. "2023-02-30 10:00:00x" is refused for the trailing "x", so whether the day fits its month
// is looked at only after the whole text is read. 2100 has no 29 February, being divisible by 100
// but not by 400.
TEST(ParseDateTime, RejectsTextsOffTheLayout) {
  const struct {
    std::string stored;
    std::string reason;  // the failure text after the quoted input
  } cases[] = {
      {"2023-02-29 10:00:00", "day out of range"},
      {"2100-02-29 10:00:00", "day out of range"},
      {"2023-04-31 10:00:00", "day out of range"},
      {"2023-01-00 10:00:00", "day out of range"},
      {"2023-01-32 10:00:00", "day out of range"},
      {"2023-00-05 10:00:00", "month out of range"},
      {"2023-13-05 10:00:00", "month out of range"},
      {"0000-00-00 00:00:00", "month out of range"},
      {"2023-01-05 24:00:00", "hour out of range"},
      {"2023-01-05 10:60:00", "minute out of range"},
      {"2023-01-05 10:00:60", "second out of range"},
      {"2023-01-05", "cannot parse \"\" as \" \""},
      {"2023-01-05T10:00:00", "cannot parse \"T10:00:00\" as \" \""},
      {"23-01-05 10:00:00", "cannot parse \"23-01-05 10:00:00\" as four-digit year"},
      {"2023-1-05 10:00:00", "cannot parse \"1-05 10:00:00\" as two-digit month"},
      {"2023-01-5 10:00:00", "cannot parse \"5 10:00:00\" as two-digit day"},
      {"2023/01/05 10:00:00", "cannot parse \"/01/05 10:00:00\" as \"-\""},
      {"2023-01-05  10:00:00", "cannot parse \" 10:00:00\" as hour"},
      {"2023-01-05 123:00:00", "cannot parse \"3:00:00\" as \":\""},
      {"2023-01-05 10:0:00", "cannot parse \"0:00\" as two-digit minute"},
      {"2023-01-05 10:00", "cannot parse \"\" as \":\""},
      {"2023-01-05 10:00:00 UTC", "extra text: \" UTC\""},
      {"2023-01-05 10:00:00.", "extra text: \".\""},
      {"2023-01-05 10:00:00.25Z", "extra text: \"Z\""},
      {"2023-02-30 10:00:00x", "extra text: \"x\""},
      {"", "cannot parse \"\" as four-digit year"},
  };
  for (const auto& c : cases) {
    auto parsed = helpers::ParseDateTime(c.stored);
    ASSERT_FALSE(parsed.has_value()) << c.stored;
    // The input is pasted in unescaped, so a row with quotes or control bytes would not match
    // here; the next test covers those.
    EXPECT_EQ(parsed.error().Text(), "parsing time \"" + c.stored + "\": " + c.reason);
  }
}

TEST(ParseDateTime, QuotesControlBytesAndQuotesInTheFailure) {
  auto parsed = helpers::ParseDateTime("2023-01-05\n\"");
  ASSERT_FALSE(parsed.has_value());
  // The date itself parses, so the second quoted part is what follows its ten characters: the
  // newline, written \x0a, and the quote, written with a backslash.
  EXPECT_EQ(parsed.error().Text(), R"(parsing time "2023-01-05\x0a\"": cannot parse "\x0a\"" as " ")");
}

TEST(FormatDateStr, IsUtf8) {
  auto parsed = helpers::ParseDateTime("2023-01-05 10:00:00");
  ASSERT_TRUE(parsed.has_value());
  const std::string text = helpers::FormatDateStr(*parsed);
  // "5 января 2023" has six Cyrillic letters of two bytes each and seven ASCII characters: 12 + 7
  // = 19 bytes, 6 + 7 = 13 code points.
  EXPECT_EQ(text.size(), 19u);
  EXPECT_EQ(validate::CodePointCount(text), 13u);
}

}  // namespace

namespace {

// Sets the process's zone for one test and puts the old one back.
class InZone {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer from
  // getenv. tzset then makes the C library read the new zone.
  explicit InZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A variable that was not set is removed again, because an empty TZ does not mean the same as
  // none.
  ~InZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The cast cuts off any part of a second, so moments compare with the whole numbers in the table.
std::int64_t EpochSeconds(system_clock::time_point at) {
  return duration_cast<seconds>(at.time_since_epoch()).count();
}

TEST(LocalTime, WallClockTextsAndMomentsOfTheServersZone) {
  const struct {
    const char* zone;
    const char* local;
    std::int64_t epoch;  // the moment at which the zone's clock shows `local`
  } cases[] = {
      {"UTC", "2025-03-04 10:00:00", 1741082400},
      {"Europe/Moscow", "2025-03-04 10:00:00", 1741071600},  // +03:00
      {"Europe/Berlin", "2025-01-15 12:00:00", 1736938800},  // winter, +01:00
      {"Europe/Berlin", "2025-07-01 12:00:00", 1751364000},  // summer, +02:00
      {"Europe/Berlin", "2025-03-30 01:59:59", 1743296399},  // the second before clocks go forward
      {"Europe/Berlin", "2025-03-30 03:00:00", 1743296400},  // and the one after
  };
  for (const auto& c : cases) {
    // Built anew for each row and destroyed at the end of the pass, so every row starts from the
    // zone the process had.
    InZone zone(c.zone);
    const auto at = helpers::LocalToSystem(helpers::ParseDateTime(c.local).value());
    EXPECT_EQ(EpochSeconds(at), c.epoch) << c.zone << " " << c.local;
    EXPECT_EQ(helpers::LocalDateTime(at), c.local) << c.zone;
    EXPECT_EQ(helpers::LocalDateTime(at + milliseconds(999)), c.local) << "whole seconds, " << c.zone;
  }
  // An hour the zone skips comes out within the hour of the change.
  InZone berlin("Europe/Berlin");
  // On this night Berlin's clocks jump from 02:00 to 03:00, so 02:30 never shows.
  const auto skipped =
      EpochSeconds(helpers::LocalToSystem(helpers::ParseDateTime("2025-03-30 02:30:00").value()));
  // Either offset is accepted: 02:30 read at +01:00 is 1743298200 and at +02:00 is 1743294600,
  // each 1800 seconds from the change at 1743296400.
  EXPECT_GE(skipped, 1743296400 - 3600);
  EXPECT_LE(skipped, 1743296400 + 3600);
}

}  // namespace
