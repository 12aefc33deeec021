#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"

namespace markdown {

// One heading of a document, in document order.
struct Heading {
  int level = 0;     // 1 to 6
  std::string text;  // its text without markup, blanks collapsed, for a table of contents
  std::string id;    // the id its <hN> element carries
};

// A rendered document: HTML and the headings it holds.
struct Document {
  std::string html;
  std::vector<Heading> headings;
};

// What a text may hold, so that rendering stays within a fixed budget of
// time and memory whatever the text (cmark-gfm needs time that grows with
// the square of some shapes of text):
inline constexpr std::size_t kMaxBytes = 1 << 20;
// containers opened on one line ("> > - 1. x")
inline constexpr std::size_t kMaxNesting = 64;
// cells on one line of a table ("|" between outer pipes), and the cells of
// all tables together, counting the empty ones a short row is padded with
inline constexpr std::size_t kMaxTableColumns = 128;
inline constexpr std::size_t kMaxTableCells = 200'000;
// bytes that the uses of link references ("[text][ref]") may copy from
// their definitions, all together, as far as the raw text tells
inline constexpr std::size_t kMaxReferenceBytes = std::size_t{16} << 20;

// A text over kMaxBytes.
inline const error::Error ErrTooLarge = error::Error::Distinguished("markdown: the text is over 1 MiB");
// A text over another limit above, or with another shape that would cost
// far more than its size (very many "www." in one word).
inline const error::Error ErrTooComplex =
    error::Error::Distinguished("markdown: the text is too complex to render");

// Renders CommonMark with GitHub's tables, strikethrough (~~double
// tildes~~; a single "~" stays as it is, as in "~5 km"), autolinks (bare
// www. and http(s) addresses and e-mail addresses), task lists ("- [x]")
// and footnotes ("[^1]") to HTML, for an author who is trusted:
//
// - raw HTML, inline or as blocks, is kept as written (script included);
// - every heading gets an id from its text: lower case, letters (Cyrillic
//   and all others kept as they are) and digits kept, each run of blanks and
//   hyphens one "-", everything else dropped, at most 100 bytes; "section"
//   when nothing is left; a repeated id gets "-1", "-2", ... (the first free
//   one), and ids beginning "fn-" or "fnref-", which the footnotes use, get
//   "h-" in front. The same text always gives the same ids;
// - a fenced code block keeps its language as a class
//   (<pre><code class="language-cpp">);
// - invalid UTF-8 and NUL bytes become U+FFFD.
//
// Safe to call from any number of threads at once.
error::Expected<Document> Render(std::string_view markdown);

}  // namespace markdown
