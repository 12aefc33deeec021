#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helpers {

// One heading of an article body that a table of contents can link to.
struct TocEntry {
  int level = 0;     // 1 to 6, as in <hN>
  std::string id;    // its id attribute, as written
  std::string html;  // its content with the markup taken out: text with its
                     // entities as written, safe to put into HTML as it is
};

// The headings with an id attribute of an article's HTML body, in order:
// the headings Markdown writes (<h2 id="итоги">Итоги</h2>) and those an
// author gave an id by hand. A heading's tags go (links, emphasis, code),
// and so does a footnote mark (<sup class="footnote-ref">…</sup>); runs of
// white space become one blank. Headings without an id, or with nothing
// left of their text, are not listed. Reads the text once, without a parser:
// a body is HTML its author wrote, and what does not read as a heading is
// passed over.
std::vector<TocEntry> TableOfContents(std::string_view html);

}  // namespace helpers
