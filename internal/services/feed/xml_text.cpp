/*
 * Cleans text for XML and prints parsed times as RFC 3339. XmlSafe walks the bytes with
 * DecodeUTF8, whose result both judges a sequence and says how far to step, and then asks
 * XmlAllows about the code point. The time functions share helpers::Time, whole seconds plus a
 * separate fraction, and StoredTimeToRFC3339 is the parser followed by FormatRFC3339.
 */
#include "internal/services/feed/xml_text.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "internal/helpers/datetime.h"

namespace feed {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[at] and its code point,
// or 0 when the bytes there are not one (overlong, surrogate, beyond
// U+10FFFF, cut short).
std::size_t DecodeUTF8(std::string_view text, std::size_t at, char32_t& code) {
  // Unsigned, because a plain char may be negative and would fail the range tests below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read; the subtraction cannot wrap, since the caller
  // keeps `at` below the size.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800. F4 90 80 80 gives 0x110000, past the last code point.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool XmlAllows(char32_t code) {
  if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
  return code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

std::string XmlSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeUTF8(text, at, code);
    if (length == 0) {
      safe += kReplacement;
      // Steps one byte only, so a valid character right after a broken sequence survives: E2 82 41
      // becomes two replacements and "A".
      ++at;
      continue;
    }
    if (code == '\r') {
      safe += '\n';
      // Skips the "\r" here and the "\n" below, so a pair yields one line end.
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else if (XmlAllows(code)) {
      safe.append(text.substr(at, length));
    }
    at += length;
  }
  return safe;
}

std::string FormatRFC3339(const helpers::Time& time) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative even before 1970.
  const auto day = floor<days>(time.Seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{time.Seconds - day};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  std::string text = buffer;
  if (const auto nanos = time.Fraction.count(); nanos > 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    // 250000000 prints as ".250000000" and is cut to ".25"; a count above zero leaves a non-zero
    // digit to stop the loop before the point.
    std::string digits = fraction;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  text += 'Z';
  return text;
}

bool IsLater(const helpers::Time& a, const helpers::Time& b) {
  return a.Seconds != b.Seconds ? a.Seconds > b.Seconds : a.Fraction > b.Fraction;
}

error::Expected<std::string> StoredTimeToRFC3339(std::string_view stored) {
  ERROR_TRY_ASSIGN(const helpers::Time parsed, helpers::ParseDateTime(stored));
  return FormatRFC3339(parsed);
}

}  // namespace feed
