#include "lib/flag/flag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> args;
  flag::ParseResult want;
  std::string config;  // the value after a successful parse
  std::vector<std::string> rest;
};

TEST(FlagSet, ParsesTheUsualForms) {
  const std::string kDefault = "../../config/.env";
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
    const std::string* config = set.String("config", kDefault, "path to .env config");
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(set.Parse(c.args), c.want) << label;
    if (c.want == flag::ParseResult::kOk) {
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
  ASSERT_EQ(set.Parse({"--config"}), flag::ParseResult::kError);
  EXPECT_EQ(set.Error(), "flag needs an argument: -config");
  EXPECT_EQ(set.Usage(),
            "Usage of blog:\n  -config string\n    \tpath to .env config (default \"../../config/.env\")\n");
}

}  // namespace
