#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"
#include "lib/fields/fields.h"

namespace validate {

// The rules the validator knows.
enum class RuleKind { Required, Max, Min, Len, URI, URL, Email, OneOf, NotBlank, Slug, UTF8, Excludes };

// Rule is one parsed entry of a rule text such as "max=255", checked against
// the kind of field it is attached to: a rule that cannot apply to that kind,
// a missing or malformed parameter, or an unknown name never makes a Rule.
struct Rule {
  RuleKind kind;
  std::string name;                       // as written: "max"
  std::string param;                      // as written: "255"; empty when the rule takes none
                                          // excludes: the text that may not occur
  std::int64_t limit = 0;                 // max, min, len
  std::vector<std::string> choices;       // oneof on a text
  std::vector<std::int64_t> int_choices;  // oneof on a number
};

// The names of every rule the validator knows.
std::span<const std::string_view> RuleNames();

// Parses a comma-separated rule text ("required,max=255") for a field of
// `kind`, keeping the rules' order. An empty text gives no rules.
error::Expected<std::vector<Rule>> ParseRules(std::string_view text, fields::Kind kind);

// Whether `field`'s value passes `rule`. The rule must have been parsed for
// the field's kind.
bool Passes(const Rule& rule, const fields::FieldView& field);

}  // namespace validate
