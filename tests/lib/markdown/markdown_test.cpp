// Markdown to HTML: each extension, raw HTML kept, heading ids and the list
// of headings, code block languages, footnotes.
#include "lib/markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// One row of the conversion table below. The source is a std::string and not a char pointer
// because the invalid-bytes row holds a NUL in the middle and must be built with an explicit
// length of 6; a pointer would end at that NUL.
struct Case {
  const char* name;
  std::string markdown;
  // Compared byte for byte, so line breaks, attribute order and the final newline all count.
  std::string html;
};

// The heading row also fixes how ids are made unique: the second "Итоги" becomes "итоги-1", so the
// later heading whose text really is "Итоги-1" finds that id taken and gets "итоги-1-1". A heading
// with no letters or digits, such as "!?!", falls back to "section". "FN 1" becomes "h-fn-1",
// which keeps it apart from the id "fn-1" that the footnote row shows on a footnote.
TEST(Render, MarkdownToHtml) {
  const Case cases[] = {
      {"paragraphs and emphasis", "Первый *абзац* и **жирный**.\n\nВторой.",
       "<p>Первый <em>абзац</em> и <strong>жирный</strong>.</p>\n<p>Второй.</p>\n"},
      {"a table with alignment and a short row", "| Язык | Год |\n|:-----|----:|\n| C++ | 1985 |\n| Rust |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">Язык</th>\n<th align=\"right\">Год</th>\n</tr>\n</thead>\n"
       "<tbody>\n<tr>\n<td align=\"left\">C++</td>\n<td align=\"right\">1985</td>\n</tr>\n"
       "<tr>\n<td align=\"left\">Rust</td>\n<td align=\"right\"></td>\n</tr>\n</tbody>\n</table>\n"},
      {"strikethrough between double tildes only", "~~было~~ стало, ~5 км и ~7 км",
       "<p><del>было</del> стало, ~5 км и ~7 км</p>\n"},
      {"autolinks", "См. www.example.com, https://vellumwick.ru/a?b=1 и admin@example.ru.",
       "<p>См. <a href=\"http://www.example.com\">www.example.com</a>, "
       "<a href=\"https://vellumwick.ru/a?b=1\">https://vellumwick.ru/a?b=1</a> и "
       "<a href=\"mailto:admin@example.ru\">admin@example.ru</a>.</p>\n"},
      {"a task list", "- [ ] написать\n- [x] проверить\n",
       "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> написать</li>\n"
       "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> проверить</li>\n</ul>\n"},
      {"a footnote used twice", "Текст[^1] и снова[^1].\n\n[^1]: Примечание *здесь*.\n",
       "<p>Текст<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a></sup>"
       " и снова<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1-2\" "
       "data-footnote-ref>1</a></sup>.</p>\n"
       "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n<p>Примечание <em>здесь</em>. "
       "<a href=\"#fnref-1\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to "
       "content\">↩</a> "
       "<a href=\"#fnref-1-2\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to "
       "content\">"
       "↩<sup class=\"footnote-ref\">2</sup></a></p>\n</li>\n</ol>\n</section>\n"},
      {"raw HTML blocks and inline HTML are kept",
       "<div class=\"note\">\n*не* Markdown\n</div>\n\n<script>alert(1)</script>\n\nТекст <span "
       "class=\"x\">внутри</span> абзаца.\n\n<iframe src=\"https://example.com/v\"></iframe>\n",
       "<div class=\"note\">\n*не* Markdown\n</div>\n<script>alert(1)</script>\n"
       "<p>Текст <span class=\"x\">внутри</span> абзаца.</p>\n<iframe "
       "src=\"https://example.com/v\"></iframe>\n"},
      {"code blocks keep their language",
       "```cpp\nint x = a < b;\n```\n\n```c++ {.numbered}\nx\n```\n\n~~~\nplain\n~~~\n",
       "<pre><code class=\"language-cpp\">int x = a &lt; b;\n</code></pre>\n"
       "<pre><code class=\"language-c++\">x\n</code></pre>\n<pre><code>plain\n</code></pre>\n"},
      {"a hostile language is escaped", "```\"><script>\nx\n```\n",
       "<pre><code class=\"language-&quot;&gt;&lt;script&gt;\">x\n</code></pre>\n"},
      {"heading ids from their text",
       "# Введение\n\n## Итоги\n\n## Итоги\n\nИтоги-1\n-------\n\n### C++ и Rust: сравнение — «кратко»\n\n"
       "#### Про `std::expected` *и* ошибки ![схема](/s.png)\n\n# !?!\n\n# FN 1\n\n# Ёлка  Й_2\n",
       "<h1 id=\"введение\">Введение</h1>\n<h2 id=\"итоги\">Итоги</h2>\n<h2 id=\"итоги-1\">Итоги</h2>\n"
       "<h2 id=\"итоги-1-1\">Итоги-1</h2>\n<h3 id=\"c-и-rust-сравнение-кратко\">C++ и Rust: сравнение — "
       "«кратко»</h3>\n"
       "<h4 id=\"про-stdexpected-и-ошибки\">Про <code>std::expected</code> <em>и</em> ошибки "
       "<img src=\"/s.png\" alt=\"схема\" /></h4>\n<h1 id=\"section\">!?!</h1>\n<h1 id=\"h-fn-1\">FN 1</h1>\n"
       "<h1 id=\"ёлка-й_2\">Ёлка  Й_2</h1>\n"},
      {"invalid UTF-8 and NUL", std::string("a\xff b\0c", 6),
       "<p>a\xEF\xBF\xBD b\xEF\xBF\xBD"
       "c</p>\n"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    auto document = markdown::Render(c.markdown);
    // Has to stop the test, since the next line reads through the result. The error text is
    // evaluated only when the check fails, so error() is not called on a successful render.
    ASSERT_TRUE(document) << c.name << ": " << document.error().Text();
    EXPECT_EQ(document->html, c.html) << c.name;
  }
}

// Checks that the list of headings and the HTML agree. The text mixes plain headings with one
// inside a quote, one inside a list item and one underlined with "==", and all five must be
// listed.
TEST(Render, ListsTheHeadingsWithTheirIds) {
  auto document = markdown::Render(
      "# Часть *первая*\n\nтекст\n\n## Итоги\n\n> ## Итоги\n\n- ### В <b>списке</b>\n\nЗаголовок\n==\n");
  ASSERT_TRUE(document) << document.error().Text();
  // In document order, with the text stripped of markup: both the emphasis marks in the first
  // heading and the raw b tags in the fourth are gone. The quoted "Итоги" shares one set of ids
  // with the top level, hence "итоги-1".
  const std::vector<markdown::Heading> want = {
      {1, "Часть первая", "часть-первая"}, {2, "Итоги", "итоги"},         {2, "Итоги", "итоги-1"},
      {3, "В списке", "в-списке"},         {1, "Заголовок", "заголовок"},
  };
  // The loop below indexes the list by the size of want, so a shorter list has to end the test
  // here.
  ASSERT_EQ(document->headings.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(document->headings[i].level, want[i].level) << i;
    EXPECT_EQ(document->headings[i].text, want[i].text) << i;
    EXPECT_EQ(document->headings[i].id, want[i].id) << i;
    // Rebuilds the opening tag from level and id, for example an h2 with the id "итоги-1", so an
    // id that is listed but not written into the page is caught.
    EXPECT_NE(document->html.find("<h" + std::to_string(want[i].level) + " id=\"" + want[i].id + "\">"),
              std::string::npos)
        << i;
  }
}

TEST(Render, IdsStayUniqueAgainstHeadingsThatLookLikeSuffixes) {
  // "A-1" comes first, so the second "A" must pass over it.
  auto document = markdown::Render("# A-1\n# A\n# A\n# A\n# A-1\n");
  ASSERT_TRUE(document) << document.error().Text();
  std::vector<std::string> ids;
  for (const auto& heading : document->headings) ids.push_back(heading.id);
  // Traced in order: "A-1" takes a-1 and the first "A" takes a. The second "A" finds a and a-1
  // taken and gets a-2, the third gets a-3. The last "A-1" finds a-1 taken and appends its own
  // suffix, giving a-1-1.
  EXPECT_EQ(ids, (std::vector<std::string>{"a-1", "a", "a-2", "a-3", "a-1-1"}));
}

TEST(Render, LongHeadingsGetIdsOfAtMostOneHundredBytes) {
  std::string title;
  // Sixty letters make 120 bytes, 20 over the limit.
  for (int i = 0; i < 60; ++i) title += "ж";  // two bytes each
  auto document = markdown::Render("# " + title + "\n");
  ASSERT_TRUE(document) << document.error().Text();
  ASSERT_EQ(document->headings.size(), 1u);
  // The first 100 bytes are exactly 50 whole letters, so the expected id is still valid UTF-8.
  // Only the id is cut; the listed text keeps all 60 letters.
  EXPECT_EQ(document->headings[0].id, title.substr(0, 100));
  EXPECT_EQ(document->headings[0].text, title);
}

// Renders one text in eight threads, 50 times each, and compares with a render made alone. The
// text uses a table, strikethrough, an autolink and a footnote, so the extensions run concurrently
// too.
TEST(Render, RendersFromManyThreadsAtOnce) {
  const std::string text =
      "# Заголовок\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~x~~ www.example.com [^n]\n\n[^n]: y\n";
  auto alone = markdown::Render(text);
  ASSERT_TRUE(alone);
  // One slot per thread, created before any thread starts. The threads hold references into this
  // vector, so it must not be resized while they run; as each writes only its own slot, no lock is
  // needed.
  std::vector<std::string> results(8);
  {
    // The enclosing block matters: the jthreads join when this vector is destroyed at its end, so
    // the slots are read only after the writing is over.
    std::vector<std::jthread> threads;
    for (std::string& result : results) {
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          auto document = markdown::Render(text);
          // A failed render leaves its error text in the slot, so the comparison on the main
          // thread fails and prints the reason.
          result = document ? document->html : document.error().Text();
        }
      });
    }
  }
  for (const std::string& result : results) EXPECT_EQ(result, alone->html);
}

}  // namespace
