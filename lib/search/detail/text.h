#pragma once

// The text handling every part of the library shares, so that documents,
// queries and snippets split and fold words alike: UTF-8 decoding, the one
// folding of a character (lower case, "ё" as "е"), and word boundaries.

#include <cstddef>
#include <string>
#include <string_view>

namespace search::detail {

inline constexpr char32_t kReplacement = 0xFFFD;

// The character at the start of `text` (not empty): its value, or
// kReplacement with size 1 for a byte that starts no well-formed sequence
// (overlong forms, surrogates and values above U+10FFFF included).
struct Decoded {
  char32_t ch = 0;
  std::size_t size = 1;
  bool valid = true;
};
Decoded Decode(std::string_view text);

bool IsValidUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t ch);

// What a character counts as in words: lower case (Unicode simple case
// mapping, so Cyrillic too), "ё" as "е", final sigma as sigma.
char32_t Fold(char32_t ch);

// Characters that vanish from words: soft hyphen and zero-width ones, which
// editors leave inside words.
bool IsInvisible(char32_t ch);
// C0 and C1 controls and DEL.
bool IsControl(char32_t ch);
// White space of any width, controls included: what plain text and
// snippets squeeze to one space.
bool IsSpace(char32_t ch);
// A letter, digit, mark or connector (as Xapian's term generator has it).
bool IsWordChar(char32_t ch);

// `text` as documents and queries are indexed and parsed: every character
// folded, controls as spaces, invisible characters dropped, malformed bytes
// as U+FFFD.
std::string Normalized(std::string_view text);

// The words of `text` (already normalized) one by one, as the snippet
// marker and the spelling list see them: runs of word characters.
class WordReader {
 public:
  explicit WordReader(std::string_view text) : text_(text) {}
  // The next word, or false at the end.
  bool Next(std::string_view& word);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace search::detail
