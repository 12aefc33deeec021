#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// HTTP dates for Last-Modified and If-Modified-Since.
// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHttpDate(std::time_t t);
// Reads the IMF-fixdate form; nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace http
