#pragma once

// Turning a reader's query into a Xapian query: the text cut and folded,
// its excluded words and phrases taken apart from the rest, each part
// parsed by Xapian's parser with nothing but phrases enabled, and plain
// words when the parser refuses a part.

#include <xapian.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/search/detail/speller.h"
#include "lib/search/highlight.h"

namespace search::detail {

// `text` cut to at most `maxChars` characters (whole characters of valid
// UTF-8).
std::string_view CutChars(std::string_view text, std::size_t maxChars);

// A normalized query taken apart: a "-" at the start of the query or after
// a blank, right before a word or a quote, excludes what follows up to the
// next blank (or the closing quote).
struct SplitQuery {
  std::string wanted;                 // everything not excluded
  std::vector<std::string> excluded;  // each without its "-"
};
SplitQuery Split(std::string_view normalized);

bool HasWord(std::string_view normalized);

// The Xapian query of `split`, parsed by `parser` (which carries the
// stemmer and stop words); empty when nothing is wanted.
Xapian::Query Build(Xapian::QueryParser& parser, const SplitQuery& split);

// `split` with each wanted word that `speller` does not know replaced by
// its suggestion, excluded parts kept as written; empty when no word was
// replaced.
std::string Corrected(const SplitQuery& split, const Speller& speller);

// The words of the wanted part of a query, as snippets mark them.
Highlight HighlightOf(const Xapian::Query& query);

}  // namespace search::detail
