/*
 * Checks the setting types one by one: each starts at its default, Set parses a text into value or
 * returns an error, and Accepts and Default describe the setting for people. Number and Parsed
 * leave value alone when they refuse a text, which the tests show by reading it again afterwards.
 * For Text and Number the empty text leads back to the default.
 */
#include "lib/settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using settings::Bounds;

TEST(Number, ReadsWholeNumbersInItsRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* name;
    Bounds bounds;
    const char* text;
    std::int64_t want;
  } cases[] = {
      {"empty is the default", {.fallback = 7}, "", 7},
      {"blank is the default", {.fallback = 7}, " \t", 7},
      {"zero", {.fallback = 7}, "0", 0},
      {"blanks around are ignored", {}, " 64 ", 64},
      {"unicode blanks too",
       {},
       "\xC2\xA0"
       "5",
       5},
      {"largest", {}, "9223372036854775807", kMax},
      {"lower bound", {.fallback = 5, .min = 1, .max = 100}, "1", 1},
      {"upper bound", {.fallback = 5, .min = 1, .max = 100}, "100", 100},
      {"negative range", {.min = -10, .max = 10}, "-10", -10},
  };
  for (const auto& c : cases) {
    settings::Number<> n("KEY", c.bounds, "help");
    ASSERT_TRUE(n.Set(c.text)) << c.name;
    EXPECT_EQ(n.value, c.want) << c.name;
  }
}

TEST(Number, RefusesWhatIsNoWholeNumberInRangeNamingTheKeyAndTheRange) {
  const struct {
    // The message follows the bounds: without a maximum it says "of 1 or more", or "of zero or
    // more" for the default minimum, and with one it says "from 0 to 86400".
    Bounds bounds;
    const char* text;
    const char* want;
  } cases[] = {
      {{}, "-1", "KEY: not a whole number of zero or more: \"-1\""},
      {{}, "ten", "KEY: not a whole number of zero or more: \"ten\""},
      {{}, "1.5", "KEY: not a whole number of zero or more: \"1.5\""},
      {{}, "10 MB", "KEY: not a whole number of zero or more: \"10 MB\""},
      {{}, "+5", "KEY: not a whole number of zero or more: \"+5\""},
      {{}, "0x10", "KEY: not a whole number of zero or more: \"0x10\""},
      {{}, "99999999999999999999", "KEY: not a whole number of zero or more: \"99999999999999999999\""},
      {{.fallback = 1, .min = 1}, "0", "KEY: not a whole number of 1 or more: \"0\""},
      {{.max = 86400}, "86401", "KEY: not a whole number from 0 to 86400: \"86401\""},
      {{.max = 86400}, " 5s ", "KEY: not a whole number from 0 to 86400: \" 5s \""},
      {{.fallback = 5, .min = 1, .max = 100}, "101", "KEY: not a whole number from 1 to 100: \"101\""},
  };
  for (const auto& c : cases) {
    settings::Number<> n("KEY", c.bounds, "help");
    // Set by hand to a number that is no fallback here, so both a reset to the default and a
    // half-read number, such as 10 from "10 MB", would show.
    n.value = 42;
    auto got = n.Set(c.text);
    ASSERT_FALSE(got) << c.text;
    // The message quotes the text untrimmed, " 5s " with both blanks, though blanks around a valid
    // number are ignored.
    EXPECT_EQ(got.error().Text(), c.want);
    EXPECT_EQ(n.value, 42) << "a refused text leaves the value: " << c.text;
  }
}

TEST(Number, HoldsDurationsInTheirUnit) {
  settings::Number<std::chrono::minutes> lock("LOCK", {.fallback = 10, .max = 1'000'000}, "help");
  EXPECT_EQ(lock.value, std::chrono::minutes(10));
  // The number is a count of the template's unit: 90 becomes 90 minutes, and the bounds count
  // minutes too.
  ASSERT_TRUE(lock.Set("90"));
  EXPECT_EQ(lock.value, std::chrono::minutes(90));
  EXPECT_EQ(lock.Accepts(), "a whole number from 0 to 1000000");
  EXPECT_EQ(lock.Default(), "10");
}

TEST(Text, KeepsTheTextExactly) {
  settings::Text t("KEY", "help");
  for (const char* text : {" spaced ", "\"quoted\"", "a=b", "x # not a comment", ""}) {
    ASSERT_TRUE(t.Set(text));
    EXPECT_EQ(t.value, text);
  }
  settings::Text withDefault("KEY", "help", "../../data");
  EXPECT_EQ(withDefault.value, "../../data");
  // A blank counts as text here, unlike in Number, where it selects the default.
  ASSERT_TRUE(withDefault.Set(" "));
  EXPECT_EQ(withDefault.value, " ") << "only the empty text is the default";
  ASSERT_TRUE(withDefault.Set(""));
  EXPECT_EQ(withDefault.value, "../../data");
}

TEST(Flag, IsTrueExactlyForTrue) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {{"true", true},   {"True", false},  {"TRUE", false}, {"1", false},
               {" true", false}, {"true ", false}, {"yes", false},  {"", false}};
  for (const auto& c : cases) {
    settings::Flag f("KEY", "help");
    // A flag wanted false starts out true, so Set must write false and not just leave the value
    // alone.
    if (!c.want) f.value = true;
    ASSERT_TRUE(f.Set(c.text));
    EXPECT_EQ(f.value, c.want) << '"' << c.text << '"';
  }
}

// Gives 1 for the empty text, not the 0 of a fresh int, so a default that never went through the
// parser would be noticed. Parsed must pass the error text on unchanged, with no key put in front.
error::Expected<int> ParseLength(std::string_view text) {
  if (text.find('!') != std::string_view::npos) return error::Fail("LEN: no \"!\" allowed");
  return static_cast<int>(text.size()) + 1;
}

TEST(Parsed, DefaultsToTheEmptyTextsValueAndPassesItsErrorOn) {
  settings::Parsed<int> p("LEN", ParseLength, {.accepts = "text without !", .fallback = "1"}, "help");
  EXPECT_EQ(p.value, 1);
  ASSERT_TRUE(p.Set("abc"));
  EXPECT_EQ(p.value, 4);
  auto bad = p.Set("a!");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "LEN: no \"!\" allowed");
  EXPECT_EQ(p.value, 4);
  EXPECT_EQ(p.Accepts(), "text without !");
  EXPECT_EQ(p.Default(), "1");
}

}  // namespace
