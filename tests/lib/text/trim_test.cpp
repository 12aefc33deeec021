#include "lib/text/trim.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimSpace, RemovesAsciiAndUnicodeWhiteSpaceOnly) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\fa b\t ", "a b"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},              // no-break space, em space
      {"\xE3\x80\x80\xE2\x80\xA8x\xC2\x85", "x"},  // ideographic space, line separator, next line
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},          // a byte-order mark is kept
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},              // invalid bytes are not white space
      {"\xC2", "\xC2"},                            // a cut sequence is kept
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
