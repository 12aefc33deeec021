/*
 * Fills a Xapian stopper from a fixed table. Matching is exact, so entries must be spelled as
 * folded queries are.
 */
#include "lib/search/detail/stop_words.h"

#include <array>
#include <string_view>

namespace search::detail {
namespace {

// The size must equal the number of words: more would not compile, and fewer would leave empty
// strings to be added as well.
constexpr std::array<std::string_view, 80> kWords = {
    // Russian, "ё" already read as "е".
    "а", "без", "бы", "в", "во", "вы", "да", "для", "до", "его", "ее", "же", "ж", "за", "и", "из", "или",
    "их", "к", "ко", "как", "ли", "мы", "на", "над", "не", "ни", "но", "о", "об", "обо", "он", "она", "оно",
    "они", "от", "по", "под", "при", "про", "с", "со", "так", "то", "ты", "у", "что", "чтобы", "это", "я",
    // English.
    "a", "an", "and", "are", "as", "at", "be", "by", "for", "from", "in", "into", "is", "it", "its", "of",
    "on", "or", "that", "the", "this", "to", "was", "were", "will", "with", "not", "but", "if", "than"};

}  // namespace

Xapian::Stopper* MakeStopper() {
  // The caller takes charge of this bare pointer, as Reader does by calling release() on it.
  auto* stopper = new Xapian::SimpleStopper();
  for (std::string_view word : kWords) stopper->add(std::string(word));
  return stopper;
}

}  // namespace search::detail
