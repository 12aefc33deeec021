#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace validate {

// The length of `text` in Unicode code points. A byte that does not start a
// well-formed UTF-8 sequence counts as one, so every byte is counted once.
std::size_t CodePointCount(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool IsWellFormedUTF8(std::string_view text);

// The code points of `text`; nothing when it is not well-formed UTF-8.
std::optional<std::u32string> DecodeUTF8(std::string_view text);

}  // namespace validate
