/*
 * Turns rule texts into checked Rule values and tests field values against them. Parsing splits
 * the text at commas, looks each name up in one constant table, and uses that table entry to
 * decide whether the rule suits the field's kind and how its parameter is read. Testing then
 * dispatches on the field's kind and the rule's kind without checking the parameter again. It
 * therefore relies on parsing having been done for the same kind of field.
 */
#include "lib/validate/rule.h"

#include <array>
#include <charconv>
#include <optional>

#include "lib/validate/formats.h"
#include "lib/validate/utf8.h"

namespace validate {
namespace {

using fields::Kind;

// How a rule reads its parameter and which field kinds it applies to.
enum class ParamKind { None, Limit, Choices, Text };

// One table entry drives both parsing and the kind check, so a new rule needs an entry here as
// well as a case in the functions that test values.
struct KnownRule {
  std::string_view name;
  RuleKind kind;
  ParamKind param;
  bool on_text, on_number, on_bool;
};

// FindRule returns pointers into this array, and RuleNames lists the names in this order.
constexpr std::array kRules{
    KnownRule{"required", RuleKind::Required, ParamKind::None, true, true, true},
    KnownRule{"max", RuleKind::Max, ParamKind::Limit, true, true, false},
    KnownRule{"min", RuleKind::Min, ParamKind::Limit, true, true, false},
    KnownRule{"len", RuleKind::Len, ParamKind::Limit, true, true, false},
    KnownRule{"uri", RuleKind::URI, ParamKind::None, true, false, false},
    KnownRule{"url", RuleKind::URL, ParamKind::None, true, false, false},
    KnownRule{"email", RuleKind::Email, ParamKind::None, true, false, false},
    KnownRule{"oneof", RuleKind::OneOf, ParamKind::Choices, true, true, false},
    KnownRule{"notblank", RuleKind::NotBlank, ParamKind::None, true, false, false},
    KnownRule{"slug", RuleKind::Slug, ParamKind::None, true, false, false},
    KnownRule{"utf8", RuleKind::UTF8, ParamKind::None, true, false, false},
    KnownRule{"excludes", RuleKind::Excludes, ParamKind::Text, true, false, false},
};

// Built from kRules at compile time, so the list of names cannot drift from the table.
constexpr std::array<std::string_view, kRules.size()> kRuleNames = [] {
  std::array<std::string_view, kRules.size()> names{};
  for (std::size_t i = 0; i < kRules.size(); ++i) names[i] = kRules[i].name;
  return names;
}();

const KnownRule* FindRule(std::string_view name) {
  for (const KnownRule& known : kRules) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

// A field of kind Other accepts no rule, so any non-empty rule text for it fails to parse.
bool AppliesTo(const KnownRule& known, Kind kind) {
  switch (kind) {
    case Kind::String:
      return known.on_text;
    case Kind::Int64:
      return known.on_number;
    case Kind::Bool:
      return known.on_bool;
    case Kind::Other:
      return false;
  }
  return false;
}

// The whole text must be one decimal integer that fits 64 bits. "-5" is read, while "", "+5",
// "12x" and an overflowing number give nullopt.
std::optional<std::int64_t> ParseInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Runs of spaces count as one separator, so " red  blue" gives "red" and "blue", and a text of
// spaces gives nothing. The words are views into `text` and must not outlive it.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

error::Expected<Rule> ParseRule(std::string_view entry, Kind kind) {
  // Only the first "=" separates name from parameter, so "excludes=a=b" has the parameter "a=b".
  // Without "=", `eq` is npos and the name is the whole entry.
  const std::size_t eq = entry.find('=');
  const std::string_view name = entry.substr(0, eq);
  const std::string_view param = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
  const KnownRule* known = FindRule(name);
  if (known == nullptr) return error::Fail("unknown rule \"" + std::string(name) + "\"");
  const std::string quoted = "rule \"" + std::string(entry) + "\"";
  if (!AppliesTo(*known, kind)) return error::Fail(quoted + " does not apply to this field's type");

  Rule rule{known->kind, std::string(name), std::string(param), 0, {}, {}};
  switch (known->param) {
    case ParamKind::None:
      // Tests for the "=" itself, not for an empty parameter, so "required=" is refused too.
      if (eq != std::string_view::npos) return error::Fail(quoted + " takes no parameter");
      break;
    case ParamKind::Limit: {
      const std::optional<std::int64_t> limit = ParseInt(param);
      // A negative limit is refused for texts because PassesText converts the limit to an unsigned
      // size, where -1 would become a huge number. For number fields it is an ordinary bound.
      if (!limit || (kind == Kind::String && *limit < 0)) {
        return error::Fail(quoted + " needs a whole number" + (kind == Kind::String ? " of characters" : ""));
      }
      rule.limit = *limit;
      break;
    }
    case ParamKind::Choices:
      for (std::string_view word : SplitWords(param)) {
        if (kind == Kind::Int64) {
          const std::optional<std::int64_t> choice = ParseInt(word);
          if (!choice) return error::Fail(quoted + " lists a choice that is not a whole number");
          rule.int_choices.push_back(*choice);
        } else {
          rule.choices.emplace_back(word);
        }
      }
      // Just one of the two lists is filled, depending on the field's kind, so both being empty
      // means the parameter was missing or all spaces.
      if (rule.choices.empty() && rule.int_choices.empty()) return error::Fail(quoted + " lists no choices");
      break;
    case ParamKind::Text:
      if (param.empty()) return error::Fail(quoted + " needs a text");
      break;
  }
  return rule;
}

// Both operands share the type T, so lengths are compared unsigned and numbers signed. Callers
// pass only Max, Min or Len, since any other kind would be tested for equality.
template <class T>
bool Compare(RuleKind kind, T value, T limit) {
  switch (kind) {
    case RuleKind::Max:
      return value <= limit;
    case RuleKind::Min:
      return value >= limit;
    default:  // Len
      return value == limit;
  }
}

bool PassesText(const Rule& rule, const std::string& text) {
  switch (rule.kind) {
    case RuleKind::Required:
      return !text.empty();
    case RuleKind::Max:
    case RuleKind::Min:
    case RuleKind::Len:
      // The length compared is the code point count, not the byte size. The cast keeps the limit's
      // value because ParseRule admits no negative limit for a text.
      return Compare<std::size_t>(rule.kind, CodePointCount(text), static_cast<std::size_t>(rule.limit));
    case RuleKind::URI:
      return IsURI(text);
    case RuleKind::URL:
      return IsURL(text);
    case RuleKind::Email:
      return IsEmail(text);
    case RuleKind::OneOf:
      for (const std::string& choice : rule.choices) {
        if (choice == text) return true;
      }
      return false;
    case RuleKind::NotBlank:
      return IsNotBlank(text);
    case RuleKind::Slug:
      return IsSlug(text);
    case RuleKind::UTF8:
      return IsWellFormedUTF8(text);
    case RuleKind::Excludes:
      // Searches for the parameter exactly as written, byte for byte, so case and spaces matter.
      return text.find(rule.param) == std::string::npos;
  }
  return false;
}

bool PassesNumber(const Rule& rule, std::int64_t value) {
  switch (rule.kind) {
    case RuleKind::Required:
      // Zero stands for a missing number, so a required number field cannot hold 0.
      return value != 0;
    case RuleKind::OneOf:
      for (std::int64_t choice : rule.int_choices) {
        if (choice == value) return true;
      }
      return false;
    // Only Max, Min and Len arrive here: ParseRule refuses the text-only rules for a number, and
    // the other two kinds have cases above.
    default:
      return Compare(rule.kind, value, rule.limit);
  }
}

}  // namespace

std::span<const std::string_view> RuleNames() { return kRuleNames; }

// Splits before parsing entries, so no parameter can contain a comma. For "required,max=255" the
// first comma is at 8, nine characters are dropped, and "max=255" is the last entry. Repeated
// rules are all kept.
error::Expected<std::vector<Rule>> ParseRules(std::string_view text, Kind kind) {
  std::vector<Rule> rules;
  if (text.empty()) return rules;
  const std::string_view whole = text;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    // Catches leading, doubled and trailing commas: "required," leaves an empty entry on the
    // second pass.
    if (entry.empty()) return error::Fail("empty rule in \"" + std::string(whole) + "\"");
    ERROR_TRY_ASSIGN(Rule rule, ParseRule(entry, kind));
    rules.push_back(std::move(rule));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return rules;
}

// `field.value` is cast according to `field.kind` and dereferenced, so it must be non-null and
// point to an object of exactly that type.
bool Passes(const Rule& rule, const fields::FieldView& field) {
  switch (field.kind) {
    case Kind::String:
      return PassesText(rule, *static_cast<const std::string*>(field.value));
    case Kind::Int64:
      return PassesNumber(rule, *static_cast<const std::int64_t*>(field.value));
    case Kind::Bool:
      return *static_cast<const bool*>(field.value);  // only "required" applies
    case Kind::Other:
      break;
  }
  return false;
}

}  // namespace validate
