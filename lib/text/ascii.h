#pragma once

#include <string>
#include <string_view>

namespace text {

// ASCII case folding for protocol words (header names, schemes, SASL
// challenges); bytes outside A-Z are left as they are.
std::string AsciiLower(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The value of a hex digit (either case), or -1.
int HexDigit(char c);

// Without the blanks and tabs at both ends (the optional white space
// around a protocol value such as a header's).
std::string_view TrimBlanks(std::string_view s);

}  // namespace text
