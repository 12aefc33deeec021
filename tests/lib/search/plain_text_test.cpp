// The text of HTML as readers see it: no tags or attributes, references
// decoded, words kept apart or joined as the elements have them.
#include "lib/search/plain_text.h"

#include <gtest/gtest.h>

namespace {

// Rows are compared for exact equality, so they also fix the spacing: runs of whitespace shrink to
// one space and both ends are trimmed. A script or style element keeps its neighbours apart ("a b
// c"), while a comment lets them join ("ab"). Numeric references that name no character, such as
// the surrogate D800 or 1114112, one past U+10FFFF, give U+FFFD; unknown or empty ones stay as
// written.
TEST(PlainText, Cases) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Привет, <b>ми</b>р!</p><p>Дальше</p>", "Привет, мир! Дальше"},
      {"<img alt=\"скрыто\" src=\"a.png\">видно", "видно"},
      {"<a href='x>y' title=\"a > b\">ссылка</a>", "ссылка"},
      {"одна<br>две<br/>три", "одна две три"},
      {"<ul><li>один</li><li>два</li></ul>", "один два"},
      {"a<script>var s = '<p>не текст</p>';</script>b<STYLE>p { x: '</p>' }</STYLE>c", "a b c"},
      {"a<!-- скрыто <p> -->b", "ab"},
      {"<!DOCTYPE html><html><head><title>Заголовок</title></head><body>тело</body></html>",
       "Заголовок тело"},
      {"if (a < b && c > d)", "if (a < b && c > d)"},
      {"&lt;script&gt; &amp; &quot;q&quot; &apos;", "<script> & \"q\" '"},
      {"&#1105;&#x451;&#X401; &laquo;ёлки&raquo;&hellip; &mdash; &euro;", "ёёЁ «ёлки»… — €"},
      {"&alpha;&Omega;&sigmaf; &eacute;&Uuml;&yuml;", "αΩς éÜÿ"},
      {"a&nbsp;b &shy;c", "a b c"},
      {"&#150; &#x97;", "– —"},
      {"&#0; &#xD800; &#1114112; &#99999999999999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
      {"&foo; & &#; &#x; &amp", "&foo; & &#; &#x; &amp"},
      {"&#1105", "ё"},
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"текст <p class=\"не закрыт", "текст"},
      {"</ не тег> <3", "</ не тег> <3"},
      {"  много \n\n  пробелов\t ", "много пробелов"},
      {"", ""},
  };
  // EXPECT lets the later rows run after a mismatch, and the printed HTML tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(search::PlainText(c.html), c.text) << c.html;
}

}  // namespace
