/*
 * Walks UTF-8 text from the front, one sequence at a time. One helper both measures and validates
 * the leading sequence, and the public functions differ in how they treat its 0: count one byte
 * and go on, answer false, or drop the whole result.
 */
#include "lib/validate/utf8.h"

namespace validate {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
// Overlong forms, surrogates and values above U+10FFFF are not well-formed.
std::size_t SequenceLength(std::string_view s) {
  // Reads a byte at once, so `s` must not be empty; the callers' loops ensure that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // After E0, a second byte below A0 would be overlong; after ED, one above 9F would give a
    // surrogate.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(s[i]))) return 0;
  }
  return length;
}

}  // namespace

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    text.remove_prefix(length == 0 ? 1 : length);
    ++count;
  }
  return count;
}

bool IsWellFormedUTF8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::optional<std::u32string> DecodeUTF8(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(text[0]);
    // Indexed by sequence length. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = b0 & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    out.push_back(c);
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace validate
