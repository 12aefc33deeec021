/*
 * Converts text to integers, truth values and strings and stores them through a field's untyped
 * pointer, with field.kind choosing the cast. SetFromText settles blanks, empty text and "on" by
 * its rules before it calls the strict parsers, which reject an empty text themselves.
 */
#include "lib/http/detail/field_text.h"

#include <charconv>
#include <string>

namespace http::detail {

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // std::from_chars takes a leading "-" but no "+", so the plus is removed by hand; without this
    // check "+-5" would then read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops at the "x" and fails, as does a number beyond 64
  // bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True")
    return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return false;
  }
  return std::nullopt;
}

bool SetFromText(const fields::FieldRef& field, std::string_view text, TextRules rules) {
  // Strings are stored before any trimming, so their blanks survive under both rule sets.
  if (field.kind == fields::Kind::String) {
    *static_cast<std::string*>(field.value) = std::string(text);
    return true;
  }
  if (rules.trim_scalars) {
    auto space = [](char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
  }
  switch (field.kind) {
    case fields::Kind::Int64: {
      // Blanks are already gone here if the rules trim them: " 7 " gives 7 as XML text but fails
      // as form text, and a text of blanks alone gives 0 as XML.
      std::optional<std::int64_t> v = text.empty() ? std::optional<std::int64_t>(0) : ParseInt64(text);
      if (!v) return false;
      *static_cast<std::int64_t*>(field.value) = *v;
      return true;
    }
    case fields::Kind::Bool: {
      std::optional<bool> v = text.empty()                         ? std::optional<bool>(false)
                              : (rules.on_is_true && text == "on") ? std::optional<bool>(true)
                                                                   : ParseBool(text);
      if (!v) return false;
      *static_cast<bool*>(field.value) = *v;
      return true;
    }
    case fields::Kind::String:
    case fields::Kind::Other:
      break;
  }
  return true;
}

}  // namespace http::detail
