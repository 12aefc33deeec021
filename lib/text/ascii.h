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

// Calls `each` with every item of a comma-separated list (a header value),
// blanks trimmed. Empty items are passed as well: "a,,b" gives "a", "", "b",
// and "" gives one empty item.
template <class Each>
void ForEachListItem(std::string_view list, Each&& each) {
  while (true) {
    const std::size_t comma = list.find(',');
    each(TrimBlanks(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace text
