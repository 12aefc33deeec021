/*
 * Checks the two text conversions the feeds rely on: cleaning arbitrary bytes into characters XML
 * 1.0 may carry, and turning a stored time into RFC 3339 with "Z". Both run over tables of input
 * and expected output.
 */
#include "internal/services/feed/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(XmlSafeTest, KeepsWhatXmlCarriesAndRemovesTheRest) {
  // Forbidden but well-formed characters vanish, while malformed UTF-8 gives one U+FFFD per
  // rejected byte: the cut "\xE2\x82" gives two. The row with a NUL passes its length, 9, since a
  // plain literal would end at the NUL.
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain <b>&amp;</b> \"q\" 'a' ]]>", "plain <b>&amp;</b> \"q\" 'a' ]]>"},
      {"Привет 😀 \xC2\x85", "Привет 😀 \xC2\x85"},
      {"tab\tlf\ncr\rcrlf\r\n\r\r\n", "tab\tlf\ncr\ncrlf\n\n\n"},
      {std::string("a\0b\x01\x08\x0B\x0C\x1F"
                   "c",
                   9),
       "abc"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},  // U+FFFE, U+FFFF
      {"bad\xFF", "bad" + kFFFD},
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong "/"
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // a surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
      {"cut \xE2\x82", "cut " + kFFFD + kFFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(feed::XmlSafe(c.in), c.want) << c.in;
}

TEST(StoredTimeToRFC3339Test, WritesUTCWithTheStoredFields) {
  const struct {
    const char* stored;
    const char* want;
  } cases[] = {
      {"2023-01-05 10:00:00", "2023-01-05T10:00:00Z"},
      {"2022-12-31 23:59:59", "2022-12-31T23:59:59Z"},
      {"2020-02-29 7:05:09", "2020-02-29T07:05:09Z"},
      {"2018-11-17 12:00:00.25", "2018-11-17T12:00:00.25Z"},
      {"2018-11-17 12:00:00.000001", "2018-11-17T12:00:00.000001Z"},
  };
  for (const auto& c : cases) {
    auto got = feed::StoredTimeToRFC3339(c.stored);
    ASSERT_TRUE(got) << c.stored << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
  // 2023 is no leap year, so its 29 February fails where that of 2020 passes.
  for (const char* bad : {"2023-02-29 00:00:00", "0000-00-00 00:00:00", "2023-01-05T10:00:00", "2023-01-05"})
    EXPECT_FALSE(feed::StoredTimeToRFC3339(bad)) << bad;
}

}  // namespace
