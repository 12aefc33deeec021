#pragma once

#include <string_view>

namespace logger {

// Print writes one line to standard error: the local date and time
// ("2006/01/02 15:04:05 "), the text, and a line feed (unless the text
// already ends with one). Lines from concurrent callers never interleave.
void Print(std::string_view text);

// Fatal prints like Print and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace logger
