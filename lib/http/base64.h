#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Standard Base64 (RFC 4648, "+" and "/") with "=" padding.
std::string Base64Encode(std::string_view data);
// Strict padded decoding: the length a multiple of four, padding only at the
// end, no other characters; nullopt otherwise.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace http
