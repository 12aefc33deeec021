#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace search {

// A query as a reader typed it (a form field), made fit both to search and
// to show back in the form: control characters as blanks, cut after
// `maxChars` characters, blanks trimmed from both ends. Nothing when it is
// not well-formed UTF-8, which a page should refuse with a message rather
// than guess at. Empty when nothing but blanks was typed.
std::optional<std::string> TypedQuery(std::string_view typed, std::size_t maxChars = 200);

}  // namespace search
