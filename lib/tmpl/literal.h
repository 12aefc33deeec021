#pragma once

// Literal syntax inside actions: quoted and raw strings, character
// constants and numbers, with the escapes and bases of the template
// language.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace tmpl {

struct Number {
  bool is_float = false;
  std::int64_t integer = 0;
  double real = 0;
};

// `quoted` includes its quotes ("..." or `...`).
error::Expected<std::string> UnquoteString(std::string_view quoted);
error::Expected<Number> UnquoteChar(std::string_view quoted);
error::Expected<Number> ParseNumber(std::string_view text);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace tmpl
