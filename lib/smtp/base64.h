#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtp {

// Base64 in the standard alphabet with padding, as SASL exchanges use it.
std::string EncodeBase64(std::string_view bytes);

// Decodes standard padded base64; CR and LF are skipped, anything else
// outside the alphabet, missing padding or data after the padding gives
// nullopt.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace smtp
