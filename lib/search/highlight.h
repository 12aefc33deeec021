#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// The words a query looks for, as the snippets of its results mark them:
// single words by their stems, quoted phrases as runs of stems; excluded
// words are not among them. Index::Search makes it; it is a plain value,
// usable from any thread and after the index has changed.
class Highlight {
 public:
  Highlight() = default;
  Highlight(std::vector<std::string> stems, std::vector<std::vector<std::string>> phrases)
      : stems_(std::move(stems)), phrases_(std::move(phrases)) {}

  // A piece of `text` (plain text, see PlainText) around the query's words,
  // made to be inserted into a page as HTML: at most `maxChars` characters
  // of the text, cut at word boundaries where it can be, "…" where it was
  // cut, white space squeezed to single spaces, every character
  // HTML-escaped, and the matched words in <mark></mark>. The piece holds
  // the most distinct query words that fit; without any, the text's start.
  // Only the first 256 KiB of `text` are looked at; malformed UTF-8 shows
  // as U+FFFD.
  std::string Snippet(std::string_view text, std::size_t maxChars = 200) const;

  const std::vector<std::string>& Stems() const { return stems_; }
  const std::vector<std::vector<std::string>>& Phrases() const { return phrases_; }

 private:
  std::vector<std::string> stems_;
  std::vector<std::vector<std::string>> phrases_;
};

}  // namespace search
