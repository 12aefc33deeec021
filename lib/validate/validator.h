#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/error/error.h"
#include "lib/fields/fields.h"
#include "lib/validate/field_error.h"
#include "lib/validate/rule.h"

namespace validate {

namespace detail {

// One record type's rule texts, parsed: the rules of each field, in the
// table's field order.
struct CompiledRules {
  std::string record_name;
  std::vector<std::vector<Rule>> fields;
};

struct FieldRuleText {
  std::string_view name;
  std::string_view rules;
  fields::Kind kind;
};

error::Expected<CompiledRules> Compile(std::string_view record_name,
                                       const std::vector<FieldRuleText>& fields);
ValidationErrors Validate(const CompiledRules& rules, const fields::BoundView& record);

template <class R>
std::vector<FieldRuleText> RuleTexts(const fields::Table<R>& table) {
  std::vector<FieldRuleText> texts;
  texts.reserve(table.fields.size());
  for (const fields::Field<R>& f : table.fields) {
    fields::Kind kind = fields::Kind::Other;
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, std::int64_t R::*>) {
            kind = fields::Kind::Int64;
          } else if constexpr (std::is_same_v<M, std::string R::*>) {
            kind = fields::Kind::String;
          } else if constexpr (std::is_same_v<M, bool R::*>) {
            kind = fields::Kind::Bool;
          }
        },
        f.member);
    texts.push_back({f.name, f.rules, kind});
  }
  return texts;
}

// The parsed rules of R, made on first use and then shared read-only by every
// validator of the process. A rule text that does not parse is a fault in
// R's table, not in a request: std::logic_error naming the record and field.
[[noreturn]] void ThrowBadTable(const error::Error& fault);

template <class R>
const CompiledRules& RulesOf() {
  static const CompiledRules compiled = [] {
    error::Expected<CompiledRules> made = Compile(R::FieldTable().record_name, RuleTexts(R::FieldTable()));
    if (!made) ThrowBadTable(made.error());
    return std::move(*made);
  }();
  return compiled;
}

}  // namespace detail

// Validator checks described records (fields::Described) against the rule
// texts of their field tables: fields in declared order, each field's rules
// left to right, the first failing rule the field's only failure. It holds no
// state: rule tables are parsed once per process and shared, so a validator
// is free to make per request and safe to use from many threads.
class Validator {
 public:
  // The failures of `record`; empty when it passes. Throws std::logic_error
  // only when R's table holds a rule text that does not parse (see Check).
  template <fields::Described R>
  ValidationErrors Struct(const R& record) const {
    return detail::Validate(detail::RulesOf<R>(), fields::View(record));
  }

  // Whether every rule text of R's table parses, for start-up and tests.
  template <fields::Described R>
  static error::Expected<void> Check() {
    error::Expected<detail::CompiledRules> made =
        detail::Compile(R::FieldTable().record_name, detail::RuleTexts(R::FieldTable()));
    if (!made) return error::Fail(std::move(made.error()));
    return {};
  }

  // The names of the rules a failure can carry.
  static std::span<const std::string_view> Rules() { return RuleNames(); }
};

}  // namespace validate
