/*
 * Checks that a validator applies the rule texts in a struct's field table and returns the
 * failures as a list, and that a bad rule text counts as an error of the table, not of the data.
 * One struct has a correct table and two have one fault each. Check finds such a fault from the
 * type alone, while Struct throws std::logic_error when given an object of that type.
 */
#include "lib/validate/validator.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using fields::Kind;
using validate::FieldError;

// ID and Extra have no rules and are passed over. Extra shows that a field given as
// std::monostate, without a member pointer, is accepted as long as it has none.
struct Profile {
  std::int64_t ID = 0;
  std::string Name;
  std::string Site;
  std::int64_t Age = 0;
  bool Agreed = false;
  std::map<int, int> Extra;

  static const fields::Table<Profile>& FieldTable() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const fields::Table<Profile> table{"Profile",
                                              {
                                                  {"ID", "", "", &Profile::ID},
                                                  {"Name", "name", "required,max=5", &Profile::Name},
                                                  {"Site", "site", "uri,max=20", &Profile::Site},
                                                  {"Age", "age", "min=18,max=130", &Profile::Age},
                                                  {"Agreed", "agreed", "required", &Profile::Agreed},
                                                  {"Extra", "", "", std::monostate{}},
                                              }};
    return table;
  }
};

// A table with a typo in one rule text.
struct Misspelt {
  std::string Name;
  static const fields::Table<Misspelt>& FieldTable() {
    static const fields::Table<Misspelt> table{"Misspelt",
                                               {{"Name", "", "required,maks=3", &Misspelt::Name}}};
    return table;
  }
};

// Rules on a field the validator cannot read.
struct RulesOnMap {
  std::map<int, int> Items;
  static const fields::Table<RulesOnMap>& FieldTable() {
    static const fields::Table<RulesOnMap> table{"RulesOnMap", {{"Items", "", "required", std::monostate{}}}};
    return table;
  }
};

// "Анна" is 8 bytes but 4 characters, so it passes max=5 only because characters are counted.
Profile Valid() { return {1, "Анна", "/me", 30, true, {}}; }

// A field stops at its first failing rule: an empty Name reports "required" alone, while
// "Анна-Мария" has 10 characters, passes "required" and fails max=5. For a bool, "required" means
// true.
TEST(Validator, ReportsOneFailurePerFieldInDeclaredOrder) {
  const struct {
    const char* name;
    Profile profile;
    validate::ValidationErrors expected;
  } cases[] = {
      {"valid", Valid(), {}},
      {"all failing",
       {0, "", "", 5, false, {}},
       {
           {"Profile.Name", "Name", "required", "", Kind::String},
           {"Profile.Site", "Site", "uri", "", Kind::String},
           {"Profile.Age", "Age", "min", "18", Kind::Int64},
           {"Profile.Agreed", "Agreed", "required", "", Kind::Bool},
       }},
      {"second rule of a field",
       {0, "Анна-Мария", "/a-very-long-path-to-me", 131, true, {}},
       {
           {"Profile.Name", "Name", "max", "5", Kind::String},
           {"Profile.Site", "Site", "max", "20", Kind::String},
           {"Profile.Age", "Age", "max", "130", Kind::Int64},
       }},
      // Ill-formed UTF-8 fails before a text's own rules, which would pass here.
      {"not UTF-8",
       {0, "\xFF", "/\xC0\xAF", 30, true, {}},
       {
           {"Profile.Name", "Name", "utf8", "", Kind::String},
           {"Profile.Site", "Site", "utf8", "", Kind::String},
       }},
  };
  const validate::Validator v;
  for (const auto& c : cases) {
    EXPECT_EQ(v.Struct(c.profile), c.expected) << c.name;
  }
}

TEST(Validator, BadRuleTextIsAFaultOfTheTable) {
  auto misspelt = validate::Validator::Check<Misspelt>();
  ASSERT_FALSE(misspelt.has_value());
  EXPECT_EQ(misspelt.error().Text(), "Misspelt.Name: unknown rule \"maks\"");

  auto on_map = validate::Validator::Check<RulesOnMap>();
  ASSERT_FALSE(on_map.has_value());
  EXPECT_EQ(on_map.error().Text(), "RulesOnMap.Items: rule \"required\" does not apply to this field's type");

  // Passes although Extra has the same unreadable type as Items above, because Extra has no rules.
  EXPECT_TRUE(validate::Validator::Check<Profile>().has_value());

  const validate::Validator v;
  // The name itself is unremarkable; the throw comes from the misspelt rule in the table.
  EXPECT_THROW(v.Struct(Misspelt{"abc"}), std::logic_error);
  EXPECT_THROW(v.Struct(Misspelt{"abc"}), std::logic_error);  // every use, not just the first
}

}  // namespace
