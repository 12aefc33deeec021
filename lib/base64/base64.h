#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base64 {

// Standard Base64 (RFC 4648: "+" and "/", "=" padding).
std::string Encode(std::string_view bytes);

// Strict padded decoding: the length (CR and LF aside, which are skipped as
// line breaks) a multiple of four, padding only at the very end, nothing
// outside the alphabet; nullopt otherwise.
std::optional<std::string> Decode(std::string_view text);

}  // namespace base64
