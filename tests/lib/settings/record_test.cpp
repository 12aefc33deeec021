/*
 * Checks how a plain struct of settings is filled by key and described as rows. Assign finds the
 * member with the given key and hands it the text; Rows gives the key, accepted values, default
 * and help of the members in declaration order, and MarkdownTable turns those rows into a table.
 */
#include "lib/settings/record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

struct Record {
  settings::Text host{"HOST", "the server's name"};
  settings::Flag verbose{"VERBOSE", "says more"};
  settings::Number<> port{"PORT", {.fallback = 80, .min = 1, .max = 65535}, "its port"};
  settings::Number<std::chrono::seconds> wait{"WAIT", {.fallback = 5}, "how long to wait | at most"};
};

TEST(Assign, SetsTheMemberWithExactlyThatKey) {
  const struct {
    const char* key;
    const char* text;
    bool known;
  } cases[] = {
      {"HOST", " example.org", true}, {"PORT", "8080", true}, {"WAIT", "30", true}, {"VERBOSE", "true", true},
      {"host", "x", false},           {"PORT ", "1", false},  {"", "1", false},     {"HOST_NAME", "x", false},
  };
  // One record takes all the cases, so an unknown key that still wrote "x" or "1" would show in
  // the values checked after the loop.
  Record r;
  for (const auto& c : cases) {
    auto got = settings::Assign(r, c.key, c.text);
    ASSERT_TRUE(got) << c.key << ": " << got.error().Text();
    // An unknown key is a success holding false; the error is kept for a known member that refuses
    // its text.
    EXPECT_EQ(*got, c.known) << '"' << c.key << '"';
  }
  EXPECT_EQ(r.host.value, " example.org");
  EXPECT_EQ(r.port.value, 8080);
  EXPECT_EQ(r.wait.value, std::chrono::seconds(30));
  EXPECT_TRUE(r.verbose.value);
}

TEST(Assign, ARefusedValueIsTheMembersErrorAndChangesNothing) {
  Record r;
  auto got = settings::Assign(r, "PORT", "0");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "PORT: not a whole number from 1 to 65535: \"0\"");
  EXPECT_EQ(r.port.value, 80);
}

TEST(Rows, DescribeEveryMemberInOrderAndMakeATable) {
  const auto rows = settings::Rows(Record{});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].key, "PORT");
  EXPECT_EQ(rows[2].accepts, "a whole number from 1 to 65535");
  EXPECT_EQ(rows[2].fallback, "80");
  EXPECT_EQ(rows[2].help, "its port");
  // The bar in the help of WAIT must come out escaped, or it would split its cell in two.
  EXPECT_EQ(settings::MarkdownTable(rows),
            "| Key | Accepts | Default | Meaning |\n"
            "|---|---|---|---|\n"
            "| `HOST` | text | empty | the server's name |\n"
            "| `VERBOSE` | `true`; anything else is false | false | says more |\n"
            "| `PORT` | a whole number from 1 to 65535 | 80 | its port |\n"
            "| `WAIT` | a whole number of zero or more | 5 | how long to wait \\| at most |\n");
}

}  // namespace
