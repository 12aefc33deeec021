#pragma once

#include <string_view>

namespace text {

// TrimSpace removes white space from both ends of UTF-8 text: the ASCII
// blanks (space, \t, \n, \v, \f, \r) and the other Unicode White_Space
// characters (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). A byte-order mark is not white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace text
