#include "lib/validate/upper_first.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UpperFirst, UpperCasesTheFirstCodePointOnly) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"tag обязательное поле", "Tag обязательное поле"},
      {"имя", "Имя"},
      {"ёлка", "Ёлка"},
      {"ßeta", "SSeta"},  // full case mapping: one code point becomes two
      {"URL", "URL"},
      {"5 января", "5 января"},
      {"aBC", "ABC"},
      {"\xFFz", "\xFFz"},          // not UTF-8: unchanged
      {"\xD0z", "\xD0z"},          // truncated sequence
      {"\xC0\xAFz", "\xC0\xAFz"},  // overlong "/"
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate::UpperFirst(c.text), c.want) << testing::PrintToString(c.text);
}

}  // namespace
