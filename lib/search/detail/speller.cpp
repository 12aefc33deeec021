/*
 * Keeps a word list in memory and finds the entries nearest to a misspelt word. The constructor
 * packs the kept words into one string and files each under hashes of itself and its one-letter
 * deletions, as sorted integers. Suggest hashes the same forms of its argument, has Collect gather
 * the words with matching entries, and ranks them by Distance. Matching hashes only nominate
 * words, so both lookups go on to compare real letters.
 */
#include "lib/search/detail/speller.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "lib/search/detail/text.h"

namespace search::detail {
namespace {

constexpr std::size_t kNoSkip = std::numeric_limits<std::size_t>::max();
// Longer words are filed under themselves only: they are rare, and their
// typos are not worth ten entries.
constexpr std::size_t kMaxLetters = 24;
constexpr unsigned kWordBits = 24;
constexpr std::uint64_t kMaxWords = std::uint64_t{1} << kWordBits;
// Words shorter than this are never corrected: too many words are one
// letter away from them.
constexpr std::size_t kMinLetters = 3;

std::u32string Letters(std::string_view word) {
  std::u32string letters;
  for (std::size_t pos = 0; pos < word.size();) {
    // A malformed byte becomes one kReplacement letter. Working in characters makes a wrong
    // Cyrillic letter count as one edit, not two bytes.
    const Decoded d = Decode(word.substr(pos));
    letters += d.ch;
    pos += d.size;
  }
  return letters;
}

// FNV-1a over the letters, the one at `skip` left out; 40 bits of it.
std::uint64_t Hash(const std::u32string& letters, std::size_t skip) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (i == skip) continue;
    h = (h ^ letters[i]) * 0x100000001b3ULL;
  }
  // Dropping the low 24 bits here lets callers shift the hash back up and put a word number there
  // without losing any of it.
  return h >> kWordBits;
}

// Edits (a letter changed, added, removed, or two neighbours swapped) that
// make `a` into `b`, or more than `limit` when that is more.
unsigned Distance(const std::u32string& a, const std::u32string& b, unsigned limit) {
  const std::size_t n = a.size(), m = b.size();
  // Each edit changes the length by at most one, so a larger difference in length already exceeds
  // the limit.
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  // Three rows of the edit table are enough: only a swap looks back two rows, to `before`.
  std::vector<unsigned> before(m + 1), previous(m + 1), current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<unsigned>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<unsigned>(i);
    unsigned rowMin = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const unsigned cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // Two neighbours swapped cost one edit: "ab" to "ba" takes before[0] + 1 = 1, where two
      // changed letters would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
      rowMin = std::min(rowMin, current[j]);
    }
    // Later rows cannot come back under the limit. Even a swap, which skips this row, starts from
    // at least `limit`, as row minimums rise by one at most.
    if (rowMin > limit) return limit + 1;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // The last swap moved the finished row into `previous`; for an empty `a` it is still the initial
  // row, m additions.
  return previous[m];
}

}  // namespace

Speller::Speller(const std::unordered_map<std::string, std::uint32_t>& counts, std::uint32_t minCount) {
  std::vector<std::pair<std::string_view, std::uint32_t>> kept;
  for (const auto& [word, count] : counts)
    if (count >= minCount) kept.emplace_back(word, count);
  // Sorting makes word numbers independent of the map's order, and Suggest breaks its last ties by
  // these numbers.
  std::sort(kept.begin(), kept.end());
  // A word number must fit in 24 bits; beyond that the words last in byte order are dropped.
  if (kept.size() >= kMaxWords) kept.resize(kMaxWords - 1);
  for (const auto& [word, count] : kept) {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_ += word;
    counts_.push_back(count);
  }
  // The closing offset lets Word read starts_[i + 1] for the last word too.
  starts_.push_back(static_cast<std::uint32_t>(text_.size()));

  for (std::uint32_t i = 0; i < counts_.size(); ++i) {
    const std::u32string letters = Letters(Word(i));
    entries_.push_back(Hash(letters, kNoSkip) << kWordBits | i);
    if (letters.size() > kMaxLetters || letters.size() < 2) continue;
    for (std::size_t k = 0; k < letters.size(); ++k) entries_.push_back(Hash(letters, k) << kWordBits | i);
  }
  std::sort(entries_.begin(), entries_.end());
  // Doubled letters file a word twice under one form: "anna" without either "n" is "ana".
  entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
  entries_.shrink_to_fit();
  text_.shrink_to_fit();
}

void Speller::Collect(std::uint64_t hash, std::vector<std::uint32_t>& words) const {
  // The hash with word number 0 is the lowest possible entry of its group, so the scan starts at
  // the group's beginning.
  for (auto it = std::lower_bound(entries_.begin(), entries_.end(), hash << kWordBits);
       it != entries_.end() && (*it >> kWordBits) == hash; ++it)
    words.push_back(static_cast<std::uint32_t>(*it & (kMaxWords - 1)));
}

bool Speller::Knows(std::string_view word) const {
  std::vector<std::uint32_t> words;
  Collect(Hash(Letters(word), kNoSkip), words);
  // A matching entry is no proof: "cart" is also filed under "cat", its form without "r".
  return std::any_of(words.begin(), words.end(), [&](std::uint32_t i) { return Word(i) == word; });
}

std::string Speller::Suggest(std::string_view word) const {
  const std::u32string letters = Letters(word);
  if (letters.size() < kMinLetters) return {};
  const unsigned limit = letters.size() <= 4 ? 1 : 2;
  std::vector<std::uint32_t> candidates;
  Collect(Hash(letters, kNoSkip), candidates);
  // The extra one lets a 25-letter word with a letter too many still reach a known word of 24.
  if (letters.size() <= kMaxLetters + 1)
    for (std::size_t k = 0; k < letters.size(); ++k) Collect(Hash(letters, k), candidates);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // The best by fewest edits, then most frequent, then first in order.
  std::tuple<unsigned, std::int64_t, std::uint32_t> best{limit + 1, 0, 0};
  for (const std::uint32_t i : candidates) {
    const unsigned d = Distance(letters, Letters(Word(i)), limit);
    // Sharing a form is not enough for short words: "abcd" and "bcda" share "bcd" but are two
    // edits apart, over their limit of 1.
    if (d == 0 || d > limit) continue;
    // The count is negated so that the smallest tuple has the highest one: at equal edits, -7
    // beats -2.
    best = std::min(best, std::tuple{d, -static_cast<std::int64_t>(counts_[i]), i});
  }
  if (std::get<0>(best) > limit) return {};
  return std::string(Word(std::get<2>(best)));
}

std::size_t Speller::MemoryBytes() const {
  return text_.capacity() + (starts_.capacity() + counts_.capacity()) * sizeof(std::uint32_t) +
         entries_.capacity() * sizeof(std::uint64_t);
}

}  // namespace search::detail
