#pragma once

// ASCII text helpers shared by the parsers of this library.

#include <string>
#include <string_view>

#include "lib/text/ascii.h"

namespace http::detail {

using text::AsciiLower;
using text::EqualsIgnoreCase;
// The value of a hex digit, or -1.
int HexDigit(char c);
// Without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace http::detail
