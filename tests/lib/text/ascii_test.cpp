/*
 * Checks the ASCII helpers at the edges of their ranges, where a loose comparison would accept a
 * neighbouring byte, and on empty input. Each test runs a table of inputs through one or two
 * stateless functions.
 */
#include "lib/text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "[" and "{" differ by 0x20, as do "@" and "`", just like a letter and its other case. A
// comparison that merely ignored that bit would call them equal.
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

// The refused characters sit right beside the accepted ranges: "/" and ":" around the digits, "@"
// before "A", "G" after "F".
TEST(Ascii, HexDigitsAndBlanks) {
  const struct {
    char c;
    int value;
  } digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'\0', -1}};
  for (const auto& d : digits) EXPECT_EQ(text::HexDigit(d.c), d.value) << d.c;

  const struct {
    std::string_view in, out;
  } trims[] = {{" \t a b \t", "a b"}, {"", ""}, {" \t ", ""}, {"\r\nx\n", "\r\nx\n"}, {"x", "x"}};
  for (const auto& t : trims) EXPECT_EQ(text::TrimBlanks(t.in), t.out) << t.in;
}

// Header lists: items trimmed of blanks and tabs, empty ones kept (the
// framing checks count them).
TEST(Ascii, ListItems) {
  const struct {
    std::string_view list;
    std::vector<std::string> items;
  } cases[] = {
      {"gzip, br", {"gzip", "br"}},
      {" \tgzip\t ,chunked", {"gzip", "chunked"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    // An empty list still yields one empty item, so the callback runs once for it.
    text::ForEachListItem(c.list, [&](std::string_view item) { seen.emplace_back(item); });
    EXPECT_EQ(seen, c.items) << c.list;
  }
}

}  // namespace
