#pragma once

#include <string>
#include <string_view>

namespace validate {

// `text` with its first code point in upper case by the Unicode full case
// mapping, so one code point may become several ("ß" gives "SS"); the rest
// is left as it is. Text that does not start with a well-formed UTF-8
// sequence comes back unchanged. Messages start with a field's name, which
// is written in lower case as often as not.
std::string UpperFirst(std::string_view text);

}  // namespace validate
