// What TypedQuery makes of a query typed into a form: controls, blanks, the
// cut at a character count (never inside a character), malformed UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/search/typed_query.h"

namespace {

TEST(TypedQuery, CleansCutsAndRefuses) {
  struct Case {
    std::string typed;
    std::size_t maxChars;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  статьи о  кэше ", 200, "статьи о  кэше"},
      {"пул\tсоединений\r\n\x01", 200, "пул соединений"},
      {std::string("a\0b", 3), 200, "a b"},
      {"\x7f\xc2\x85", 200, ""},  // DEL and the C1 control NEL
      {"   ", 200, ""},
      {"", 200, ""},
      {"\"unbalanced -", 200, "\"unbalanced -"},
      {"ёлка", 3, "ёлк"},   // characters, not bytes
      {"ab  cd", 3, "ab"},  // trimmed after the cut
      {std::string(250, 'x'), 200, std::string(200, 'x')},
      {"\xff", 200, std::nullopt},
      {"ok\xd0", 200, std::nullopt},        // a cut sequence
      {"\xc0\xaf", 200, std::nullopt},      // an overlong "/"
      {"\xed\xa0\x80", 200, std::nullopt},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(search::TypedQuery(c.typed, c.maxChars), c.want) << c.typed;
}

}  // namespace
