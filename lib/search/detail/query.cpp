/*
 * Turns normalized search text into a Xapian query, and derives a spelling correction and the
 * highlighting from it. Split separates the chunks excluded with "-" from the wanted text, and
 * both Build and Corrected work on that split. Build parses each part on its own and joins them,
 * so the parser never has to understand exclusions. HighlightOf walks a finished query and
 * collects the stems and phrases it wants.
 */
#include "lib/search/detail/query.h"

#include <algorithm>

#include "lib/search/detail/stemmer.h"
#include "lib/search/detail/text.h"

namespace search::detail {
namespace {

// With phrases as the only syntax enabled, words such as AND or a leading "-" are no operators to
// the parser.
constexpr unsigned kFlags = Xapian::QueryParser::FLAG_PHRASE;

bool IsBlank(char c) { return c == ' '; }  // normalized text has no other blanks below 0x80

// The words of `text` each required, stemmed as the index has them.
Xapian::Query PlainWords(std::string_view text) {
  std::vector<Xapian::Query> words;
  WordReader reader(text);
  std::string_view word;
  while (reader.Next(word)) words.emplace_back("Z" + StemOnThisThread(word));
  // "Z" is Xapian's prefix for stemmed terms. Text without words gives an empty query, which
  // IsEmpty catches.
  return Xapian::Query(Xapian::Query::OP_AND, words.begin(), words.end());
}

Xapian::Query Parse(Xapian::QueryParser& parser, const std::string& text) {
  try {
    return parser.parse_query(text, kFlags);
  } catch (const Xapian::QueryParserError&) {
    // Text the parser refuses is still searched by its words, though any phrase in it is lost.
    return PlainWords(text);
  }
}

bool IsEmpty(const Xapian::Query& q) {
  return q.empty() || q.get_type() == Xapian::Query::LEAF_MATCH_NOTHING;
}

void Collect(const Xapian::Query& q, std::vector<std::string>& stems,
             std::vector<std::vector<std::string>>& phrases) {
  const auto termOf = [](const Xapian::Query& leaf) {
    std::string term = *leaf.get_terms_begin();
    // Drops the stemmed-term prefix, so "Zrun" is collected as "run".
    if (term.starts_with('Z')) term.erase(0, 1);
    return term;
  };
  switch (q.get_type()) {
    case Xapian::Query::LEAF_TERM: {
      std::string term = termOf(q);
      if (std::find(stems.begin(), stems.end(), term) == stems.end()) stems.push_back(std::move(term));
      return;
    }
    case Xapian::Query::OP_AND_NOT:
      // Only the left side is wanted; words from the excluded side must not be highlighted.
      if (q.get_num_subqueries() > 0) Collect(q.get_subquery(0), stems, phrases);
      return;
    case Xapian::Query::OP_PHRASE: {
      // A phrase's words stay together and in order, and are not added to stems, so they count
      // only as a phrase.
      std::vector<std::string> words;
      for (std::size_t i = 0; i < q.get_num_subqueries(); ++i) {
        const Xapian::Query sub = q.get_subquery(i);
        if (sub.get_type() == Xapian::Query::LEAF_TERM) words.push_back(termOf(sub));
      }
      if (!words.empty()) phrases.push_back(std::move(words));
      return;
    }
    default:
      // Visits every branch of the other operators; a query that matches nothing has no branches
      // and adds nothing.
      for (std::size_t i = 0; i < q.get_num_subqueries(); ++i) Collect(q.get_subquery(i), stems, phrases);
  }
}

}  // namespace

std::string_view CutChars(std::string_view text, std::size_t maxChars) {
  std::size_t pos = 0;
  // Advances by whole characters so that none is cut in half: two characters of "héllo" take 1 + 2
  // = 3 bytes.
  for (std::size_t n = 0; n < maxChars && pos < text.size(); ++n) pos += Decode(text.substr(pos)).size;
  return text.substr(0, pos);
}

bool HasWord(std::string_view normalized) {
  std::string_view word;
  return WordReader(normalized).Next(word);
}

SplitQuery Split(std::string_view q) {
  SplitQuery split;
  std::size_t i = 0;
  bool inQuote = false;  // inside a quoted phrase of the wanted part
  while (i < q.size()) {
    const bool chunkStart = i == 0 || IsBlank(q[i - 1]);
    // The "-" must start a chunk and be followed by a word or a quote, so "well-known", a lone "-"
    // and a "-" inside a wanted phrase all stay in the wanted text.
    if (!inQuote && chunkStart && q[i] == '-' && i + 1 < q.size() &&
        (q[i + 1] == '"' || IsWordChar(Decode(q.substr(i + 1)).ch))) {
      // An excluded chunk: to the next blank, or past a quote it opens to
      // the closing one.
      std::size_t end = i + 1;
      bool quoted = false;
      // Blanks end the chunk only outside quotes; a quote that is never closed runs to the end of
      // the text.
      while (end < q.size() && (quoted || !IsBlank(q[end]))) {
        if (q[end] == '"') quoted = !quoted;
        ++end;
      }
      // Leaves out the "-" but keeps quotes, so the part parses as a phrase. In "red -blue", i is
      // 4 and end is 9, which gives the 4 characters "blue".
      split.excluded.emplace_back(q.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if (q[i] == '"') inQuote = !inQuote;
    split.wanted += q[i];
    ++i;
  }
  return split;
}

Xapian::Query Build(Xapian::QueryParser& parser, const SplitQuery& split) {
  Xapian::Query wanted = Parse(parser, split.wanted);
  // Exclusions alone select nothing: without a wanted part there is nothing to subtract from.
  if (IsEmpty(wanted)) return Xapian::Query();
  std::vector<Xapian::Query> excluded;
  for (const std::string& part : split.excluded) {
    Xapian::Query q = Parse(parser, part);
    if (!IsEmpty(q)) excluded.push_back(std::move(q));
  }
  if (excluded.empty()) return wanted;
  // OR makes one matching exclusion enough to drop a document: "red -blue -green" becomes red
  // AND_NOT (blue OR green).
  return Xapian::Query(Xapian::Query::OP_AND_NOT, wanted,
                       Xapian::Query(Xapian::Query::OP_OR, excluded.begin(), excluded.end()));
}

std::string Corrected(const SplitQuery& split, const Speller& speller) {
  std::string spelled;
  bool replaced = false;
  std::size_t copied = 0;
  WordReader words(split.wanted);
  std::string_view word;
  while (words.Next(word)) {
    // Works because the reader's words are views into split.wanted, which must therefore stay
    // unchanged during the loop.
    const auto at = static_cast<std::size_t>(word.data() - split.wanted.data());
    const bool digits = std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Words with a digit, such as "mp3", are left as typed.
    if (digits || speller.Knows(word)) continue;
    const std::string suggestion = speller.Suggest(word);
    if (suggestion.empty()) continue;
    // Copies the untouched text since the last replacement. If "foks" in "red foks jump" becomes
    // "fox", this adds the 4 characters "red ", copied moves to 8, and " jump" follows after the
    // loop.
    spelled.append(split.wanted, copied, at - copied);
    spelled += suggestion;
    copied = at + word.size();
    replaced = true;
  }
  if (!replaced) return {};
  spelled.append(split.wanted, copied);
  // Puts back the "-" that Split removed; exclusions move to the end and are not spell-checked.
  for (const std::string& part : split.excluded) spelled += " -" + part;
  // Taking the exclusions out left blanks behind.
  std::string corrected;
  for (const char c : spelled) {
    if (IsBlank(c) && (corrected.empty() || IsBlank(corrected.back()))) continue;
    corrected += c;
  }
  while (!corrected.empty() && IsBlank(corrected.back())) corrected.pop_back();
  return corrected;
}

Highlight HighlightOf(const Xapian::Query& query) {
  std::vector<std::string> stems;
  std::vector<std::vector<std::string>> phrases;
  Collect(query, stems, phrases);
  return Highlight(std::move(stems), std::move(phrases));
}

}  // namespace search::detail
