/*
 * Turns setting texts into values: empty text selects the fallback for texts and numbers, and a
 * number outside its bounds is refused with a message describing them.
 */
#include "lib/settings/settings.h"

#include <charconv>

#include "lib/text/trim.h"

namespace settings {

error::Expected<void> Text::Set(std::string_view text) {
  value = text.empty() ? fallback_ : text;
  return {};
}

error::Expected<void> Flag::Set(std::string_view text) {
  // Anything but exactly "true", even "TRUE" or empty text, gives false without an error.
  value = text == "true";
  return {};
}

std::string DescribeWholeNumber(const Bounds& bounds) {
  if (bounds.max == std::numeric_limits<std::int64_t>::max()) {
    if (bounds.min == 0) return "a whole number of zero or more";
    return "a whole number of " + std::to_string(bounds.min) + " or more";
  }
  return "a whole number from " + std::to_string(bounds.min) + " to " + std::to_string(bounds.max);
}

error::Expected<std::int64_t> ParseWholeNumber(std::string_view key, std::string_view text,
                                               const Bounds& bounds) {
  const std::string_view digits = text::TrimSpace(text);
  if (digits.empty()) return bounds.fallback;
  std::int64_t number = 0;
  const char* end = digits.data() + digits.size();
  // Parsing stops at the first character that is no digit: "80x" yields 80 with stop short of end,
  // which the check below refuses.
  const auto [stop, ec] = std::from_chars(digits.data(), end, number);
  if (ec != std::errc() || stop != end || number < bounds.min || number > bounds.max) {
    return error::Fail(std::string(key) + ": not " + DescribeWholeNumber(bounds) + ": \"" +
                       std::string(text) + "\"");
  }
  return number;
}

}  // namespace settings
