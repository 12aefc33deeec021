#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace helpers {

// A reader's pace, in words a minute.
inline constexpr std::size_t kWordsPerMinute = 180;

// The words of a plain text: its runs between blanks that hold a letter or a
// digit, so a dash or a quotation mark standing alone is none.
std::size_t CountWords(std::string_view plainText);

// The whole minutes a reader takes for the text a reader sees of an
// article's HTML body, rounded up and at least 1.
std::int64_t ReadingMinutes(std::string_view html);

}  // namespace helpers
