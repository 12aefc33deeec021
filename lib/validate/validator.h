#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>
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

// Parses the rule text of every field of `record`; the failure names the
// record and field whose text does not parse.
error::Expected<CompiledRules> Compile(const fields::BoundView& record);
ValidationErrors Validate(const CompiledRules& rules, const fields::BoundView& record);

[[noreturn]] void ThrowBadTable(const error::Error& fault);

// The parsed rules of R, made from the first record validated and then
// shared read-only by every validator of the process. A rule text that does
// not parse is a fault of R's table, not of a request: it throws
// std::logic_error naming the record and field, on every use.
template <class R>
const CompiledRules& RulesOf(const fields::BoundView& first) {
  static const CompiledRules compiled = [&] {
    error::Expected<CompiledRules> made = Compile(first);
    if (!made) ThrowBadTable(made.error());
    return std::move(*made);
  }();
  return compiled;
}

}  // namespace detail

// Validator checks described records (fields::Described) against the rule
// texts of their field tables: fields in declared order, each field's rules
// left to right, the first failing rule the field's only failure. A text
// field with rules is checked by "utf8" before them (not well-formed UTF-8
// fails as "utf8"), whether or not its rule text names it. It holds no
// state: rule tables are parsed once per process and shared, so a validator
// is free to make per request and safe to use from many threads.
class Validator {
 public:
  // The failures of `record`; empty when it passes. Throws std::logic_error
  // only when R's table holds a rule text that does not parse (see Check).
  template <fields::Described R>
  ValidationErrors Struct(const R& record) const {
    const fields::BoundView view = fields::View(record);
    return detail::Validate(detail::RulesOf<R>(view), view);
  }

  // Whether every rule text of R's table parses, for start-up and tests.
  template <fields::Described R>
  requires std::default_initializable<R>
  static error::Expected<void> Check() {
    const R sample{};
    ERROR_TRY(detail::Compile(fields::View(sample)));
    return {};
  }

  // The names of the rules a failure can carry.
  static std::span<const std::string_view> Rules() { return RuleNames(); }
};

}  // namespace validate
