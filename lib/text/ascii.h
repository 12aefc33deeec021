#pragma once

#include <string>
#include <string_view>

namespace text {

// ASCII case folding for protocol words (header names, schemes, SASL
// challenges); bytes outside A-Z are left as they are.
std::string AsciiLower(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace text
