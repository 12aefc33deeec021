/*
 * Turns the rule texts of a field table into lists of rules, then runs a record's fields through
 * them. Lists and fields are paired by position alone, so both steps need views with the same
 * fields in the same order.
 */
#include "lib/validate/validator.h"

#include <algorithm>
#include <stdexcept>

namespace validate::detail {
namespace {

// A validated text must be well-formed UTF-8 before its own rules can mean
// anything (lengths, formats), so "utf8" goes first unless the text lists it.
void CheckEncodingFirst(std::vector<Rule>& rules) {
  // A text field without rules gets no encoding check either.
  if (rules.empty()) return;
  if (std::any_of(rules.begin(), rules.end(), [](const Rule& r) { return r.kind == RuleKind::UTF8; })) return;
  error::Expected<std::vector<Rule>> utf8 = ParseRules("utf8", fields::Kind::String);
  rules.insert(rules.begin(), std::move(utf8->front()));
}

}  // namespace

error::Expected<CompiledRules> Compile(const fields::BoundView& record) {
  CompiledRules compiled{std::string(record.record_name), {}};
  compiled.fields.reserve(record.fields.size());
  for (const fields::FieldView& field : record.fields) {
    error::Expected<std::vector<Rule>> rules = ParseRules(field.rules, field.kind);
    if (!rules) {
      // A bad text for field "url" of record "article" reads "article.url: " and the parser's
      // message; the first one ends the compilation.
      return error::Fail(compiled.record_name + "." + std::string(field.name) + ": " + rules.error().Text());
    }
    if (field.kind == fields::Kind::String) CheckEncodingFirst(*rules);
    // Pushed even when empty, since skipping a field would shift the rules of those after it.
    compiled.fields.push_back(std::move(*rules));
  }
  return compiled;
}

void ThrowBadTable(const error::Error& fault) {
  throw std::logic_error("validate: bad rule table: " + fault.Text());
}

ValidationErrors Validate(const CompiledRules& rules, const fields::BoundView& record) {
  ValidationErrors failures;
  for (std::size_t i = 0; i < record.fields.size() && i < rules.fields.size(); ++i) {
    const fields::FieldView& field = record.fields[i];
    for (const Rule& rule : rules.fields[i]) {
      if (Passes(rule, field)) continue;
      failures.push_back({rules.record_name + "." + std::string(field.name), std::string(field.name),
                          rule.name, rule.param, field.kind});
      break;
    }
  }
  return failures;
}

}  // namespace validate::detail
