#pragma once

#include <string_view>

namespace logger {

// Print writes one line to standard error: the local date and time
// ("2006/01/02 15:04:05 "), the text, and a line feed (unless the text
// already ends with one). Lines from concurrent callers never interleave.
void Print(std::string_view text);

// PrintLimited prints like Print, through one RepeatLimiter for the whole
// process (lib/logger/repeat_limit.h, its defaults): beyond 10 lines of one
// text a minute, the text is only counted and summarised in one line once
// the minute is over ("... повторилось N раз"). For lines that visitors can
// repeat at will, such as request failures.
void PrintLimited(std::string_view text);

// Fatal prints like Print and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace logger
