/*
 * Checks percent-encoding of path segments in both directions, including bytes that are no valid
 * text. Escaping is paired with decoding in one table, while malformed escapes are tried on the
 * decoder alone, in its string form and its buffer form.
 */
#include "lib/text/percent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(EscapePathSegment, EncodesAllButUnreservedBytesInUpperCase) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"hello-World_1.~", "hello-World_1.~"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"100% & \"<x>\"", "100%25%20%26%20%22%3Cx%3E%22"},
      {"sq'l\"i-1", "sq%27l%22i-1"},
      {"привет", "%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82"},
      {"A%2Fb", "A%252Fb"},  // an escape in the text is text: its "%" is escaped too
      {std::string("\0\xFF", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::EscapePathSegment(c.in), c.want) << c.in;
    EXPECT_EQ(text::PercentDecode(c.want), c.in) << c.want;  // the way back is exact
  }
}

// A bad escape fails the whole input: "ok%41%" gives no value rather than "okA", although its
// first escape is sound.
TEST(PercentDecode, ReplacesEveryEscapeAndRefusesAMalformedOne) {
  const struct {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"%d1%82%D0%B5", "\xD1\x82\xD0\xB5"},  // either case of hex
      {"%63pp", "cpp"},
      {"a+b%20c", "a+b c"},  // "+" is no blank in a path
      {"A%252Fb", "A%2Fb"},  // one round only
      {"plain", "plain"},
      {"", ""},
      {"%", std::nullopt},
      {"50%", std::nullopt},
      {"%4", std::nullopt},
      {"%zz", std::nullopt},
      {"%4g", std::nullopt},
      {"ok%41%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::PercentDecode(c.in), c.want) << c.in;
}

// The buffer form returns the number of bytes written: the five of "x%41y" become three. The
// caller must take the length from that count, as the view below does.
TEST(PercentDecode, WritesIntoTheCallersBuffer) {
  char out[8];
  EXPECT_EQ(text::PercentDecode("x%41y", out), 3u);
  EXPECT_EQ(std::string_view(out, 3), "xAy");
  EXPECT_EQ(text::PercentDecode("x%4", out), std::nullopt);
}

}  // namespace
