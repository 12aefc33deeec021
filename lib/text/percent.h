#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace text {

// One path segment as an address carries it: every byte but the unreserved
// characters (letters, digits, "-", ".", "_", "~") written "%XX" in
// upper-case hex. Non-ASCII goes as its UTF-8 bytes, as browsers send it;
// "/", "?" and "#" cannot change the path's shape; "%" itself becomes
// "%25", so decoding the result gives the segment back exactly.
std::string EscapePathSegment(std::string_view segment);

// `escaped` with every "%XX" (hex digits of either case) replaced by its
// byte, written from the start of `out`, which must hold escaped.size()
// bytes (decoding never lengthens). Returns the decoded length; nothing when
// a "%" is not followed by two hex digits. Nothing else changes: "+" stays.
std::optional<std::size_t> PercentDecode(std::string_view escaped, std::span<char> out);

// The same as a new text.
std::optional<std::string> PercentDecode(std::string_view escaped);

}  // namespace text
