#pragma once

// Conversions of posted texts into described record fields.

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/fields/fields.h"

namespace http::detail {

// A signed decimal within 64 bits, an optional leading "+" or "-".
std::optional<std::int64_t> ParseInt64(std::string_view text);
// "1", "t", "T", "TRUE", "true", "True" and their false counterparts
// "0", "f", "F", "FALSE", "false", "False".
std::optional<bool> ParseBool(std::string_view text);

// How a text reads as a field value: form values take "on" as true; XML
// element texts may carry blanks around integers and truth values.
struct TextRules {
  bool trim_scalars = false;
  bool on_is_true = false;
};
inline constexpr TextRules kFormText{false, true};
inline constexpr TextRules kXmlText{true, false};

// Sets `field` from `text`: an empty text sets the zero value. False when
// the text does not convert (the field then keeps its value). Fields of
// Kind::Other are left alone.
bool SetFromText(const fields::FieldRef& field, std::string_view text, TextRules rules);

}  // namespace http::detail
