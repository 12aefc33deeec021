#pragma once

// ASCII text helpers shared by the parsers of this library.

#include <string>
#include <string_view>

namespace http::detail {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string AsciiLower(std::string_view text);
// The value of a hex digit, or -1.
int HexDigit(char c);
// Without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace http::detail
