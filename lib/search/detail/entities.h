#pragma once

// HTML's named character references, those of HTML 4 and "apos": the ones
// editors and converters write.

#include <optional>
#include <string_view>

namespace search::detail {

// The character `name` (without "&" and ";") stands for.
std::optional<char32_t> NamedEntity(std::string_view name);

}  // namespace search::detail
