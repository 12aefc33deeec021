/*
 * Picks a stemmer for each whole word: one Cyrillic character anywhere in it selects the Russian
 * one, and a word with none, digits included, goes to the English one.
 */
#include "lib/search/detail/stemmer.h"

#include "lib/search/detail/text.h"

namespace search::detail {
namespace {

bool IsCyrillic(char32_t ch) {
  return (ch >= 0x0400 && ch <= 0x052F) || (ch >= 0x1C80 && ch <= 0x1C8F) || (ch >= 0x2DE0 && ch <= 0x2DFF) ||
         (ch >= 0xA640 && ch <= 0xA69F);
}

bool HasCyrillic(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();) {
    const Decoded d = Decode(word.substr(pos));
    if (IsCyrillic(d.ch)) return true;
    pos += d.size;
  }
  return false;
}

}  // namespace

std::string ScriptStemmer::operator()(const std::string& word) {
  return HasCyrillic(word) ? russian_(word) : english_(word);
}

// The returned Stem owns the new object through Xapian's reference counting.
Xapian::Stem MakeStemmer() { return Xapian::Stem(new ScriptStemmer()); }

std::string StemOnThisThread(std::string_view word) {
  thread_local Xapian::Stem stemmer = MakeStemmer();
  return stemmer(std::string(word));
}

}  // namespace search::detail
