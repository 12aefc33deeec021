/*
 * Decodes, classifies and folds text one character at a time. The loops here advance by the size
 * Decode returns, which is at least 1 even for a malformed byte, so they always end. WordReader
 * hands out views into the text it was given, whose buffer must outlive them.
 */
#include "lib/search/detail/text.h"

#include <xapian.h>

namespace search::detail {

Decoded Decode(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  char32_t ch = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    ch = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    ch = b0 & 0x0F;
    // The narrowed second byte rejects overlong forms after 0xE0 and 0xF0, surrogates after 0xED,
    // and values above U+10FFFF after 0xF4.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    ch = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  if (s.size() < length) return {kReplacement, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Only the first byte is given up, so decoding resumes at the next one: E2 82 41 yields two
    // replacements and then "A".
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return {kReplacement, 1, false};
    // Each further byte adds six bits: D1 91 starts as 0x11 and becomes 0x11 << 6 | 0x11 = 0x451,
    // "ё".
    ch = (ch << 6) | (b & 0x3F);
  }
  return {ch, length, true};
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = Decode(text.substr(pos));
    if (!d.valid) return false;
    pos += d.size;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

char32_t Fold(char32_t ch) {
  if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
  ch = static_cast<char32_t>(Xapian::Unicode::tolower(static_cast<unsigned>(ch)));
  // This has to follow the lowering, so that "Ё" has become "ё" and ends as "е" too.
  if (ch == U'ё') return U'е';
  if (ch == U'ς') return U'σ';
  return ch;
}

bool IsInvisible(char32_t ch) {
  return ch == 0xAD || (ch >= 0x200B && ch <= 0x200D) || ch == 0x2060 || ch == 0xFEFF;
}

bool IsControl(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

bool IsSpace(char32_t ch) {
  return ch == ' ' || IsControl(ch) || ch == 0xA0 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 ||
         ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool IsWordChar(char32_t ch) {
  if (ch < 0x80)
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
  return Xapian::Unicode::is_wordchar(static_cast<unsigned>(ch));
}

std::string Normalized(std::string_view text) {
  std::string out;
  // Only an estimate: a malformed byte grows to the three bytes of U+FFFD, while invisible
  // characters shrink the text.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = Decode(text.substr(pos));
    if (d.valid && d.ch < 0x80 && !IsControl(d.ch)) {
      out += static_cast<char>(Fold(d.ch));
    } else if (IsControl(d.ch)) {
      out += ' ';
    } else if (!IsInvisible(d.ch)) {
      AppendUtf8(out, Fold(d.ch));
    }
    pos += d.size;
  }
  return out;
}

bool WordReader::Next(std::string_view& word) {
  std::size_t start = std::string_view::npos;
  while (pos_ < text_.size()) {
    const Decoded d = Decode(text_.substr(pos_));
    if (IsWordChar(d.ch)) {
      if (start == std::string_view::npos) start = pos_;
    } else if (start != std::string_view::npos) {
      // pos_ stays on the character that ended the word; the next call skips it.
      word = text_.substr(start, pos_ - start);
      return true;
    }
    pos_ += d.size;
  }
  if (start == std::string_view::npos) return false;
  // The word ran to the end of the text, where pos_ now stands, so the next call returns false.
  word = text_.substr(start);
  return true;
}

}  // namespace search::detail
