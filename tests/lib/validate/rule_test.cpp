/*
 * Tests the small language of validation rules, such as "uri,max=255", from text to verdict.
 * FirstFailure parses a rule text for the kind of a value, wraps the value in a field view, and
 * applies the parsed rules in order until one fails. The first table runs through it, and the
 * other two tests call the parser directly for its error messages and for the rules it builds. The
 * kind matters at both steps: it decides which rules are allowed, and how a limit is read and
 * compared.
 */
#include "lib/validate/rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

namespace {

using fields::Kind;
using Value = std::variant<std::string, std::int64_t, bool>;

// Bool is what remains after the other two alternatives, so a type added to Value would be taken
// for a bool until it gets its own line here.
Kind KindOf(const Value& v) {
  if (std::holds_alternative<std::string>(v)) return Kind::String;
  if (std::holds_alternative<std::int64_t>(v)) return Kind::Int64;
  return Kind::Bool;
}

// Applies the rule text to one value; the first rule that fails is named.
std::string FirstFailure(std::string_view rules, const Value& value) {
  const Kind kind = KindOf(value);
  auto parsed = validate::ParseRules(rules, kind);
  // The prefix keeps a parse error apart from a rule name and from the empty text that means
  // success, so a mistyped row in the table fails with the reason.
  if (!parsed) return "parse: " + parsed.error().Text();
  // The lambda takes the alternative by reference, so the address points into `value` itself; a
  // parameter taken by value would be gone after the call. The type is lost in the void pointer,
  // and `kind` is what tells the reader of the field how to use it, so the two must come from the
  // same value.
  const void* pointer = std::visit([](const auto& v) -> const void* { return &v; }, value);
  const fields::FieldView field{"F", "f", rules, kind, pointer};
  // Order decides which name is reported: "slug,excludes=%" on "a b%" breaks both rules and gives
  // "slug".
  for (const validate::Rule& rule : *parsed) {
    if (!validate::Passes(rule, field)) return rule.name;
  }
  return "";
}

// For texts, max, min and len count characters, not bytes: "абв" takes six bytes and passes max=3.
// Bytes that are not valid UTF-8 count one each, so "\xFF\xFE" passes max=2 and fails max=1. For
// numbers the same rules compare the value itself. A single space satisfies required but not
// notblank. The choices of oneof are split at spaces, so "red green" is two choices and does not
// match as a whole.
TEST(Rules, ApplyToTextsNumbersAndTruthValues) {
  const struct {
    std::string rules;
    Value value;
    std::string failed;  // empty: passes
  } cases[] = {
      {"required", std::string(""), "required"},
      {"required", std::string(" "), ""},
      {"required,max=3", std::string(""), "required"},
      {"max=3", std::string("абв"), ""},
      {"max=3", std::string("абвг"), "max"},
      {"max=2", std::string("\xFF\xFE"), ""},
      {"max=1", std::string("\xFF\xFE"), "max"},
      {"max=0", std::string(""), ""},
      {"min=2", std::string("я"), "min"},
      {"min=2", std::string("яя"), ""},
      {"len=2", std::string("ab"), ""},
      {"len=2", std::string("abc"), "len"},
      {"oneof=red green", std::string("green"), ""},
      {"oneof=red  green", std::string("blue"), "oneof"},
      {"oneof=red green", std::string("red green"), "oneof"},
      {"uri", std::string("/a.png"), ""},
      {"uri,max=5", std::string("/a.png"), "max"},
      {"url", std::string("https://example.com"), ""},
      {"email", std::string("a@example.com"), ""},
      {"email", std::string("a@"), "email"},
      {"required", std::int64_t{0}, "required"},
      {"required", std::int64_t{-1}, ""},
      {"max=10", std::int64_t{10}, ""},
      {"max=10", std::int64_t{11}, "max"},
      {"min=-5", std::int64_t{-5}, ""},
      {"min=-5", std::int64_t{-6}, "min"},
      {"len=7", std::int64_t{7}, ""},
      {"oneof=1 2", std::int64_t{2}, ""},
      {"oneof=1 2", std::int64_t{3}, "oneof"},
      {"required", true, ""},
      {"required", false, "required"},
      {"", std::string(""), ""},
      {"notblank", std::string(""), "notblank"},
      {"notblank", std::string(" \t\n"), "notblank"},
      {"notblank", std::string(" a "), ""},
      {"notblank", std::string("\xFF"), ""},  // bytes that are no characters are no blanks
      {"slug", std::string(""), ""},
      {"slug", std::string("a-b"), ""},
      {"slug", std::string("a b"), "slug"},
      {"slug", std::string("a/b"), "slug"},
      {"utf8", std::string("\xD0\xB6"), ""},
      {"utf8", std::string("\xD0"), "utf8"},
      {"excludes=%", std::string("100-cpp"), ""},
      {"excludes=%", std::string(""), ""},
      {"excludes=%", std::string("100%"), "excludes"},
      {"excludes=%", std::string("%D1%82"), "excludes"},
      {"excludes=ab", std::string("a-b"), ""},
      {"excludes=ab", std::string("xaby"), "excludes"},
      {"slug,excludes=%", std::string("a b%"), "slug"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstFailure(c.rules, c.value), c.failed) << c.rules;
  }
}

// The kind is part of the case: a negative limit is refused for a text, where it would be a number
// of characters, while the table above uses min=-5 on a number. An empty rule text is valid and
// means no rules, but an empty place beside a comma is an error. Rule names are case-sensitive.
TEST(Rules, MalformedRuleTextsAreRejected) {
  const struct {
    std::string rules;
    Kind kind;
    std::string message;
  } cases[] = {
      {"requird", Kind::String, "unknown rule \"requird\""},
      {"required,", Kind::String, "empty rule in \"required,\""},
      {",required", Kind::String, "empty rule in \",required\""},
      {"required,,max=1", Kind::String, "empty rule in \"required,,max=1\""},
      {"required=1", Kind::String, "rule \"required=1\" takes no parameter"},
      {"max", Kind::String, "rule \"max\" needs a whole number of characters"},
      {"max=abc", Kind::String, "rule \"max=abc\" needs a whole number of characters"},
      {"max=-1", Kind::String, "rule \"max=-1\" needs a whole number of characters"},
      {"max=1.5", Kind::Int64, "rule \"max=1.5\" needs a whole number"},
      {"oneof=", Kind::String, "rule \"oneof=\" lists no choices"},
      {"oneof=1 x", Kind::Int64, "rule \"oneof=1 x\" lists a choice that is not a whole number"},
      {"uri", Kind::Int64, "rule \"uri\" does not apply to this field's type"},
      {"max=1", Kind::Bool, "rule \"max=1\" does not apply to this field's type"},
      {"required", Kind::Other, "rule \"required\" does not apply to this field's type"},
      {"Required", Kind::String, "unknown rule \"Required\""},
      {"slug", Kind::Int64, "rule \"slug\" does not apply to this field's type"},
      {"notblank=1", Kind::String, "rule \"notblank=1\" takes no parameter"},
      {"excludes", Kind::String, "rule \"excludes\" needs a text"},
      {"excludes=", Kind::String, "rule \"excludes=\" needs a text"},
      {"excludes=%", Kind::Int64, "rule \"excludes=%\" does not apply to this field's type"},
  };
  for (const auto& c : cases) {
    auto parsed = validate::ParseRules(c.rules, c.kind);
    // The error can be read only when parsing failed, so a text that is wrongly accepted must end
    // the test here.
    ASSERT_FALSE(parsed.has_value()) << c.rules;
    EXPECT_EQ(parsed.error().Text(), c.message);
  }
}

TEST(Rules, KeepOrderAndParameters) {
  auto parsed = validate::ParseRules("uri,max=255", Kind::String);
  ASSERT_TRUE(parsed.has_value());
  // ASSERT rather than EXPECT, because the lines below index both elements and would read past the
  // end of a shorter list.
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].name, "uri");
  EXPECT_EQ((*parsed)[0].param, "");
  EXPECT_EQ((*parsed)[1].name, "max");
  EXPECT_EQ((*parsed)[1].param, "255");
  // The parameter is kept as text and also as a number, so applying the rule need not parse "255"
  // again.
  EXPECT_EQ((*parsed)[1].limit, 255);
}

}  // namespace
