#include "internal/helpers/reading_time.h"

#include "lib/search/plain_text.h"

namespace helpers {
namespace {

// The code point that starts at text[at], and how many bytes it takes. Plain
// text is well-formed UTF-8, so only its lead byte tells its length.
char32_t CodePointAt(std::string_view text, std::size_t at, std::size_t& size) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + size > text.size()) size = text.size() - at;
  char32_t cp = size == 1 ? lead : lead & (0x3F >> (size - 1));
  for (std::size_t i = 1; i < size; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return cp;
}

// Letters and digits of any script; the punctuation, signs and symbols
// around words in Latin-1 and from U+2000 on (dashes, quotation marks,
// arrows, ...) are not.
bool IsWordCharacter(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp < 0x2C00) return false;
  return cp != 0xFFFD;
}

}  // namespace

std::size_t CountWords(std::string_view plainText) {
  std::size_t words = 0;
  bool counted = false;  // the current run between blanks has been counted
  for (std::size_t at = 0; at < plainText.size();) {
    const char c = plainText[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      counted = false;
      ++at;
      continue;
    }
    std::size_t size = 1;
    const char32_t cp = CodePointAt(plainText, at, size);
    if (!counted && IsWordCharacter(cp)) {
      counted = true;
      ++words;
    }
    at += size;
  }
  return words;
}

std::int64_t ReadingMinutes(std::string_view html) {
  const std::size_t words = CountWords(search::PlainText(html));
  const std::size_t minutes = (words + kWordsPerMinute - 1) / kWordsPerMinute;
  return static_cast<std::int64_t>(minutes < 1 ? 1 : minutes);
}

}  // namespace helpers
