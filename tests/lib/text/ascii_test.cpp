#include "lib/text/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(text::AsciiLower("USERNAME: Ab-Z09"), "username: ab-z09");
  EXPECT_EQ(text::AsciiLower("ПАРОЛЬ"), "ПАРОЛЬ");  // not ASCII: unchanged
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {{"Host:8080", "host:8080", true},
               {"", "", true},
               {"a", "ab", false},
               {"[", "{", false},
               {"@", "`", false},
               {"É", "é", false}};
  for (const auto& c : cases) EXPECT_EQ(text::EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
