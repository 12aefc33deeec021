/*
 * Checks base64 decoding and encoding against one table: a valid text must decode to its bytes and
 * encode back to itself, a malformed one must give no value.
 */
#include "lib/base64/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Base64, RoundTripsAndRejectsWhatIsNotStandardPadded) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"YWJjZA==", "abcd"},
      {"+/+/", "\xfb\xff\xbf"},
      {"YQ", std::nullopt},
      {"YQ=", std::nullopt},
      {"Y===", std::nullopt},
      {"YQ==YQ==", std::nullopt},
      {"YW=j", std::nullopt},
      {"YW J", std::nullopt},
      {"-_-_", std::nullopt},
  };
  // Kept apart because encoding does not bring the breaks back. Skipping them does not excuse a
  // short group: "YW\rJ" leaves three characters and is refused.
  const Case line_breaks[] = {{"YW\r\nJj", "abc"}, {"YWJj\n", "abc"}, {"YW\rJ", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64::Decode(c.text), c.decoded) << c.text;
    if (c.decoded) {
      EXPECT_EQ(base64::Encode(*c.decoded), c.text);
    }
  }
  // Line breaks are skipped, as in MIME and SASL texts.
  for (const Case& c : line_breaks) EXPECT_EQ(base64::Decode(c.text), c.decoded) << c.text;
}

}  // namespace
