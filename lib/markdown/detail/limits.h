#pragma once

#include <string_view>

#include "lib/error/error.h"

namespace markdown::detail {

// Reads `text` once, before it is parsed, and refuses it (ErrTooLarge,
// ErrTooComplex) when parsing it could cost much more than its size: each
// bound below is an over-estimate made from the raw lines, so a text that
// passes stays within the budget however cmark-gfm would read it.
error::Expected<void> CheckLimits(std::string_view text);

}  // namespace markdown::detail
