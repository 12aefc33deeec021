// The table of contents of an article body: which headings it lists, and
// what is left of their text.
#include "internal/helpers/toc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using helpers::TocEntry;

// Writes one line per entry, such as "2 #a A", so a single string comparison checks the number,
// order, level, id and text of the entries. An empty list gives an empty string.
std::string Describe(const std::vector<TocEntry>& entries) {
  std::string out;
  for (const TocEntry& e : entries) out += std::to_string(e.level) + " #" + e.id + " " + e.html + "\n";
  return out;
}

// Ids and entities are expected just as the markup has them, while inner tags go and their text
// stays: the superscript in "mc<sup>2</sup>" leaves "mc2". A heading whose only content is an
// image has no text and is left out, and so are h7, header and hr, whose names merely resemble a
// heading's. An unclosed heading is dropped without losing those before it.
TEST(TableOfContents, ListsTheHeadingsWithIds) {
  const struct {
    const char* name;
    const char* html;
    // Expected output of Describe; empty when no heading qualifies.
    const char* entries;
  } cases[] = {
      {"headings as Markdown writes them",
       "<h1 id=\"введение\">Введение</h1>\n<p>x</p>\n<h2 id=\"c-и-rust\">C++ и <em>Rust</em></h2>\n"
       "<h3 id=\"про-stdexpected\">Про <code>std::expected</code></h3>\n",
       "1 #введение Введение\n2 #c-и-rust C++ и Rust\n3 #про-stdexpected Про std::expected\n"},
      {"entities stay as written, stray signs are escaped",
       "<h2 id=\"a\">a &amp; b &lt; c</h2><h2 id=\"b\">1 < 2 > 0</h2>",
       "2 #a a &amp; b &lt; c\n2 #b 1 &lt; 2 &gt; 0\n"},
      {"a footnote mark goes, a superscript stays",
       "<h2 id=\"e\">E = mc<sup>2</sup><sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" "
       "data-footnote-ref>1</a></sup></h2>",
       "2 #e E = mc2\n"},
      {"ids written by hand, in any quoting and case",
       "<H2 class='x' ID='ручной'>Ручной</H2><h4 data-x=\"1\" id=bare>Без кавычек</h4>",
       "2 #ручной Ручной\n4 #bare Без кавычек\n"},
      {"blanks collapse, links and images go",
       "<h2 id=\"l\">\n  Ссылка   <a href=\"/x\">сюда</a> <img src=\"/i.png\" alt=\"i\"> \n</h2>",
       "2 #l Ссылка сюда\n"},
      {"no id, no text, or no heading at all",
       "<h2>Без id</h2><h2 id=\"\">Пустой id</h2><h2 id=\"img\"><img src=\"/i.png\"></h2>"
       "<header id=\"h\">не заголовок</header><hr id=\"r\"><h7 id=\"x\">x</h7>",
       ""},
      {"an unclosed heading ends the list", "<h2 id=\"a\">A</h2><h2 id=\"b\">B", "2 #a A\n"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(helpers::TableOfContents(c.html)), c.entries) << c.name;
}

}  // namespace
