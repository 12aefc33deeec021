#pragma once

// Spelling suggestions from the words of one generation, kept in memory.
// Xapian's own spelling data was measured too slow for Russian: its
// fragments are byte triples, and in UTF-8 every Cyrillic letter starts with
// one of two bytes, so a lookup read most of the word list (20-110 ms per
// unknown word at 10,000 articles) and writing it added 12 s to a build.
// Here each word is filed under itself and under every form of it with one
// letter left out; a misspelt word meets its neighbours under a common form
// (one letter wrong, missing, extra, or two swapped) in a few lookups.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace search::detail {

class Speller {
 public:
  Speller() = default;
  // `counts`: each folded word and how often the documents have it. Words
  // seen fewer than `minCount` times are not offered.
  Speller(const std::unordered_map<std::string, std::uint32_t>& counts, std::uint32_t minCount);

  bool Knows(std::string_view word) const;
  // The known word closest to `word` (a folded word it does not know)
  // among those that share a form with it: one letter wrong, missing or
  // extra, two neighbours swapped, or for words of five letters and more
  // one letter missing and another extra. Fewest edits first, then the most
  // frequent; empty when none is that close.
  std::string Suggest(std::string_view word) const;
  std::size_t Words() const { return counts_.size(); }
  std::size_t MemoryBytes() const;

 private:
  std::string_view Word(std::uint32_t i) const {
    return std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }

  // Candidates filed under the hash of a form: words whose entries match.
  void Collect(std::uint64_t hash, std::vector<std::uint32_t>& words) const;

  std::string text_;                   // the words, one after another
  std::vector<std::uint32_t> starts_;  // where each begins, and the end
  std::vector<std::uint32_t> counts_;
  // Sorted entries of 40 bits of a form's hash above 24 bits of the word's
  // number: 8 bytes an entry, as there are about ten a word.
  std::vector<std::uint64_t> entries_;
};

}  // namespace search::detail
