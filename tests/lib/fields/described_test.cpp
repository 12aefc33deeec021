/*
 * Checks the field tables made from Boost.Describe descriptions joined with each record's
 * kFieldOverrides. Note is the full example: its table is compared field by field and then bound
 * to an object. The records with faulty overrides go only through FirstBadOverride(), at compile
 * time, which gives the index of the first bad entry.
 */
#include "lib/fields/described.h"

#include <gtest/gtest.h>

#include <array>
#include <boost/describe/class.hpp>
#include <map>
#include <string>
#include <vector>

namespace {

// Mixes field types that can be decoded with two that cannot (Votes and Marks), and leaves some
// fields without an override, so each kind of table row occurs.
struct Note {
  std::int64_t ID = 0;
  std::string Title;
  int Votes = 0;  // not one of the decodable kinds
  bool Pinned = false;
  std::map<int, bool> Marks;
  std::string Body;

  static constexpr std::string_view kRecordName = "Note";
  static constexpr fields::FieldOverride kFieldOverrides[] = {
      // Listed out of declared order: the table keeps the declared order.
      {"Body", "", "max=10"},
      {"Title", "title", "required"},
  };
  // Only declared here: the body needs the description, which can be written only once the struct
  // is complete.
  static const fields::Table<Note>& FieldTable();
};
// The order of the names here is the order of the table's rows, and the tests below index into it.
BOOST_DESCRIBE_STRUCT(Note, (), (ID, Title, Votes, Pinned, Marks, Body))

// After the description: the table needs it.
const fields::Table<Note>& Note::FieldTable() { return fields::DescribedTable<Note>(); }

// No overrides at all: every field under its name, none validated.
struct Bare {
  std::string Name;
  static constexpr std::string_view kRecordName = "Bare";
  // C++ has no arrays of length zero, so a record without overrides uses an empty std::array.
  static constexpr std::array<fields::FieldOverride, 0> kFieldOverrides{};
};
BOOST_DESCRIBE_STRUCT(Bare, (), (Name))

struct Misspelt {
  std::string Title;
  std::string Body;
  static constexpr std::string_view kRecordName = "Misspelt";
  static constexpr fields::FieldOverride kFieldOverrides[] = {{"Title", "", "required"},
                                                              {"Bdy", "", "required"}};
};
BOOST_DESCRIBE_STRUCT(Misspelt, (), (Title, Body))

struct NamedTwice {
  std::string Title;
  static constexpr std::string_view kRecordName = "NamedTwice";
  static constexpr fields::FieldOverride kFieldOverrides[] = {{"Title", "", "required"},
                                                              {"Title", "t", "max=3"}};
};
BOOST_DESCRIBE_STRUCT(NamedTwice, (), (Title))

// Names are matched whole and case-sensitively, as the declared name is the
// errors map's key.
struct WrongCase {
  std::string Title;
  static constexpr std::string_view kRecordName = "WrongCase";
  static constexpr fields::FieldOverride kFieldOverrides[] = {{"title", "", "required"}};
};
BOOST_DESCRIBE_STRUCT(WrongCase, (), (Title))

static_assert(fields::FirstBadOverride<Note>() == fields::detail::kNoBadOverride);
static_assert(fields::FirstBadOverride<Bare>() == fields::detail::kNoBadOverride);
// Entry 0 names Title and is good; entry 1, "Bdy", matches no field, so the answer is 1. Building
// a table from such a record would stop the compilation.
static_assert(fields::FirstBadOverride<Misspelt>() == 1);
// Both entries name a real field; the second one is at fault for repeating it, hence 1 and not 0.
static_assert(fields::FirstBadOverride<NamedTwice>() == 1);
static_assert(fields::FirstBadOverride<WrongCase>() == 0);
static_assert(fields::Described<Note>);

TEST(DescribedTable, EveryDescribedFieldInDeclaredOrderWithItsOverride) {
  const fields::Table<Note>& table = Note::FieldTable();
  EXPECT_EQ(table.record_name, "Note");
  const struct {
    std::string_view name, form_key, rules;
    // Holds a pointer to the member, or std::monostate for a field whose type cannot be decoded.
    // Such a field keeps its row in the table.
    fields::Field<Note>::Member member;
  } expected[] = {
      {"ID", "", "", &Note::ID},           {"Title", "title", "required", &Note::Title},
      {"Votes", "", "", std::monostate{}}, {"Pinned", "", "", &Note::Pinned},
      {"Marks", "", "", std::monostate{}}, {"Body", "", "max=10", &Note::Body},
  };
  ASSERT_EQ(table.fields.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(std::string(expected[i].name));
    EXPECT_EQ(table.fields[i].name, expected[i].name);
    EXPECT_EQ(table.fields[i].form_key, expected[i].form_key);
    EXPECT_EQ(table.fields[i].rules, expected[i].rules);
    // Equal only if both hold the same alternative and point to the same member, so two string
    // fields swapped by mistake would be noticed.
    EXPECT_TRUE(table.fields[i].member == expected[i].member);
  }
  // The form key of ID is empty in the table; FormKey() then falls back to the declared name.
  EXPECT_EQ(table.fields[0].FormKey(), "ID");
}

TEST(DescribedTable, BindsTheMembersOfTheObject) {
  Note note;
  fields::BoundRecord bound = fields::Bind(note);
  // Votes and Marks are counted too, so the positions in the bound record agree with those in the
  // table.
  ASSERT_EQ(bound.fields.size(), 6u);
  EXPECT_EQ(bound.fields[1].kind, fields::Kind::String);
  // The bound value is the address inside this very object, so writing through it changes `note`.
  EXPECT_EQ(bound.fields[1].value, &note.Title);
  EXPECT_EQ(bound.fields[2].kind, fields::Kind::Other);
  // A field of another kind has no address to write through; code that walks the fields must look
  // at `kind` or test for null.
  EXPECT_EQ(bound.fields[2].value, nullptr);
  EXPECT_EQ(bound.fields[3].kind, fields::Kind::Bool);
  EXPECT_EQ(bound.fields[3].value, &note.Pinned);
}

TEST(DescribedTable, NoOverridesGivesNamesWithoutRules) {
  const fields::Table<Bare>& table = fields::DescribedTable<Bare>();
  ASSERT_EQ(table.fields.size(), 1u);
  EXPECT_EQ(table.fields[0].name, "Name");
  EXPECT_EQ(table.fields[0].FormKey(), "Name");
  EXPECT_EQ(table.fields[0].rules, "");
}

}  // namespace
