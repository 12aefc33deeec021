/*
 * Checks the UTF-8 helpers on well-formed and broken bytes. Counting accepts broken text, while
 * decoding gives either the whole text or nothing, and the well-formedness check must agree with
 * decoding in each case.
 */
#include "lib/validate/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A broken sequence adds one for each of its bytes, so "\xE2\x82" gives 2. In "a\xD0\xB6\xFFz" the
// middle pair is one code point: 1 + 1 + 1 + 1 = 4.
TEST(CodePointCount, CountsCodePointsAndEachInvalidByteOnce) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"января", 6},            // 12 bytes
      {"5 января 2023", 13},    // 19 bytes
      {"\xF0\x9F\x98\x80", 1},  // U+1F600, four bytes
      {"\xE2\x82\xAC", 1},      // U+20AC
      {"\xFF\xFE", 2},          // never valid
      {"\x80\x80x", 3},         // stray continuation bytes
      {"\xE2\x82", 2},          // truncated sequence
      {"\xC0\xAF", 2},          // overlong "/"
      {"\xED\xA0\x80", 3},      // surrogate U+D800
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"a\xD0\xB6\xFFz", 4},    // valid, invalid, valid mixed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate::CodePointCount(c.text), c.count) << c.text;
  }
}

// Empty text decodes to an empty string, not to nullopt. One bad sequence rejects everything, even
// the valid "a" before it.
TEST(DecodeUTF8, CodePointsOfWellFormedTextOnly) {
  const struct {
    std::string text;
    std::optional<std::u32string> decoded;
  } cases[] = {
      {"", U""},
      {"a\xD0\xB6\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u0436\u20AC\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xFF", std::nullopt},
      {"a\xE2\x82", std::nullopt},         // truncated
      {"\xC0\xAF", std::nullopt},          // overlong
      {"\xED\xA0\x80", std::nullopt},      // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
      {"\x80", std::nullopt},              // stray continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate::DecodeUTF8(c.text), c.decoded) << testing::PrintToString(c.text);
    EXPECT_EQ(validate::IsWellFormedUTF8(c.text), c.decoded.has_value()) << testing::PrintToString(c.text);
  }
}

}  // namespace
