#pragma once

#include <cstddef>
#include <string_view>

namespace validate {

// The length of `text` in Unicode code points. A byte that does not start a
// well-formed UTF-8 sequence counts as one, so every byte is counted once.
std::size_t CodePointCount(std::string_view text);

}  // namespace validate
