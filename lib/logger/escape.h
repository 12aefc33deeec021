#pragma once

#include <string>
#include <string_view>

namespace logger {

// Texts that may carry request data, made safe for one log line.

// `text` with its control bytes (below 0x20 and 0x7f) written as "\xNN", so
// that it cannot end the line or forge another; other bytes are kept.
std::string OneLine(std::string_view text);

// `text` in double quotes, its quotes and backslashes escaped with "\" and
// its control bytes as in OneLine: a field whose end stays unambiguous.
std::string Quoted(std::string_view text);

}  // namespace logger
