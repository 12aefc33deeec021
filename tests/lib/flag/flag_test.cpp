/*
 * Checks the command-line parser through its results, the values it stores, the arguments it
 * leaves over and its messages. Each option is registered first, which returns a pointer; Parse()
 * then fills in the value behind it, so the pointer is read only afterwards. The table tests make
 * a new FlagSet for each case, while the last test reuses one to see errors replaced and the usage
 * text grow.
 */
#include "lib/flag/flag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> args;
  flag::ParseResult want;
  std::string config;  // the value after a successful parse
  // What Args() must give back: the arguments from the point where options ended.
  std::vector<std::string> rest;
};

TEST(FlagSet, ParsesTheUsualForms) {
  const std::string kDefault = "../../config/.env";
  // Options end at the first argument without a dash or at a lone "-", and both stay in the rest;
  // "--" ends them too but is dropped. An option that needs a value takes the next argument even
  // if it starts with a dash, and with "=" only the first one splits, so "--config=a=b" gives
  // "a=b".
  const Case cases[] = {
      {{}, flag::ParseResult::kOk, kDefault, {}},
      {{"-config", "a.env"}, flag::ParseResult::kOk, "a.env", {}},
      {{"-config=a.env"}, flag::ParseResult::kOk, "a.env", {}},
      {{"--config", "a.env"}, flag::ParseResult::kOk, "a.env", {}},
      {{"--config=a=b"}, flag::ParseResult::kOk, "a=b", {}},
      {{"-config="}, flag::ParseResult::kOk, "", {}},
      {{"-config", "-x"}, flag::ParseResult::kOk, "-x", {}},
      {{"file", "-config", "a.env"}, flag::ParseResult::kOk, kDefault, {"file", "-config", "a.env"}},
      {{"--", "-config", "a.env"}, flag::ParseResult::kOk, kDefault, {"-config", "a.env"}},
      {{"-", "-config", "a.env"}, flag::ParseResult::kOk, kDefault, {"-", "-config", "a.env"}},
      {{"-config", "a.env", "more"}, flag::ParseResult::kOk, "a.env", {"more"}},
      {{"-h"}, flag::ParseResult::kHelp, kDefault, {}},
      {{"-help"}, flag::ParseResult::kHelp, kDefault, {}},
      {{"--help"}, flag::ParseResult::kHelp, kDefault, {}},
      {{"-nope"}, flag::ParseResult::kError, kDefault, {}},
      {{"-config"}, flag::ParseResult::kError, kDefault, {}},
      {{"---config=a"}, flag::ParseResult::kError, kDefault, {}},
  };
  for (const Case& c : cases) {
    flag::FlagSet set("blog");
    // Holds the default until Parse() stores something else, which is why the cases without
    // -config expect kDefault.
    const std::string* config = set.String("config", kDefault, "path to .env config");
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(set.Parse(c.args), c.want) << label;
    // After help or an error the stored value and the rest are not compared; `config` in those
    // rows is only a filler.
    if (c.want == flag::ParseResult::kOk) {
      EXPECT_EQ(*config, c.config) << label;
      EXPECT_EQ(set.Args(), c.rest) << label;
    }
  }
}

TEST(FlagSet, SwitchesTakeNoArgument) {
  const struct {
    std::vector<std::string> args;
    flag::ParseResult want;
    bool migrate;
    std::string config;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, flag::ParseResult::kOk, false, "", {}},
      {{"-migrate"}, flag::ParseResult::kOk, true, "", {}},
      {{"--migrate", "-config", "a.env"}, flag::ParseResult::kOk, true, "a.env", {}},
      {{"-config", "a.env", "-migrate"}, flag::ParseResult::kOk, true, "a.env", {}},
      // The next argument stays an argument, not the switch's value.
      {{"-migrate", "false"}, flag::ParseResult::kOk, true, "", {"false"}},
      {{"-migrate=true"}, flag::ParseResult::kOk, true, "", {}},
      {{"-migrate=1"}, flag::ParseResult::kOk, true, "", {}},
      {{"-migrate", "-migrate=false"}, flag::ParseResult::kOk, false, "", {}},
      {{"-migrate=0"}, flag::ParseResult::kOk, false, "", {}},
      {{"-migrate=yes"}, flag::ParseResult::kError, false, "", {}},
      {{"-migrate="}, flag::ParseResult::kError, false, "", {}},
  };
  for (const auto& c : cases) {
    flag::FlagSet set("blog");
    const std::string* config = set.String("config", "", "path to .env config");
    // The switch starts as false, as the case without arguments shows.
    const bool* migrate = set.Bool("migrate", "apply the migrations and exit");
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(set.Parse(c.args), c.want) << label;
    if (c.want == flag::ParseResult::kOk) {
      EXPECT_EQ(*migrate, c.migrate) << label;
      EXPECT_EQ(*config, c.config) << label;
      EXPECT_EQ(set.Args(), c.rest) << label;
    }
  }
}

TEST(FlagSet, ErrorsAndUsageNameTheOption) {
  flag::FlagSet set("blog");
  set.String("config", "../../config/.env", "path to .env config");
  ASSERT_EQ(set.Parse({"-nope"}), flag::ParseResult::kError);
  EXPECT_EQ(set.Error(), "flag provided but not defined: -nope");
  // The same set parses again after a failure, and Error() must then tell of the new one. The
  // option is named with one dash even though it was given with two.
  ASSERT_EQ(set.Parse({"--config"}), flag::ParseResult::kError);
  EXPECT_EQ(set.Error(), "flag needs an argument: -config");
  EXPECT_EQ(set.Usage(),
            "Usage of blog:\n  -config string\n    \tpath to .env config (default \"../../config/.env\")\n");

  // Options can still be added after a parse; the new one is known to the next Parse() and listed
  // by Usage().
  set.Bool("migrate", "apply the migrations and exit");
  ASSERT_EQ(set.Parse({"-migrate=maybe"}), flag::ParseResult::kError);
  EXPECT_EQ(set.Error(), "invalid boolean value \"maybe\" for -migrate");
  // A switch is listed without a type word and without a default, unlike the string option above
  // it.
  EXPECT_EQ(set.Usage(),
            "Usage of blog:\n  -config string\n    \tpath to .env config (default \"../../config/.env\")\n"
            "  -migrate\n    \tapply the migrations and exit\n");
}

}  // namespace
