// Snippets: the words a query looks for marked, everything escaped, the
// piece bounded and cut at words, the best place of a long text chosen.
#include <gtest/gtest.h>

#include <string>

#include "lib/search/highlight.h"
#include "lib/search/index.h"
#include "lib/search/plain_text.h"

namespace {

using search::Highlight;

// Characters a reader sees in a snippet: marks and escapes left out.
std::size_t VisibleChars(const std::string& html) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      i = html.find('>', i);
      continue;
    }
    if (html[i] == '&') i = html.find(';', i);
    if ((static_cast<unsigned char>(html[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

TEST(Snippet, MarksAndEscapes) {
  const struct {
    const char* name;
    Highlight highlight;
    std::string text;
    std::string snippet;
  } cases[] = {
      {"word forms of a stem", Highlight({"сервер"}, {}), "Серверы, сервер и серверов.",
       "<mark>Серверы</mark>, <mark>сервер</mark> и <mark>серверов</mark>."},
      {"markup in the text is escaped", Highlight({"кэш"}, {}),
       "Пример: <script>alert('кэш' & \"x\")</script>",
       "Пример: &lt;script&gt;alert(&#39;<mark>кэш</mark>&#39; &amp; &#34;x&#34;)&lt;/script&gt;"},
      {"ё in the text", Highlight({"елк"}, {}), "Ёлка и ёлки.", "<mark>Ёлка</mark> и <mark>ёлки</mark>."},
      {"English and C++", Highlight({"server", "c++"}, {}), "Servers run C++ and C.",
       "<mark>Servers</mark> run <mark>C++</mark> and C."},
      {"a phrase only where its words stand together", Highlight({}, {{"пул", "соединен"}}),
       "Пул пуст. Пул соединений полон; соединений нет.",
       "Пул пуст. <mark>Пул</mark> <mark>соединений</mark> полон; соединений нет."},
      {"no match: the text's start", Highlight({"баклажан"}, {}), "Просто текст.", "Просто текст."},
      {"white space squeezed", Highlight({"кэш"}, {}), "  кэш \n\t\x01 страниц  ",
       "<mark>кэш</mark> страниц"},
      {"malformed UTF-8", Highlight({"кэш"}, {}), "кэш \xff!", "<mark>кэш</mark> \xEF\xBF\xBD!"},
      {"a word with a soft hyphen", Highlight({"сервер"}, {}), "сер\u00ADвер", "<mark>сервер</mark>"},
      {"empty text", Highlight({"кэш"}, {}), "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.highlight.Snippet(c.text), c.snippet) << c.name;
}

// An article that shows markup as text, from its HTML to the snippet of a
// search: the markup is escaped, the word found is marked.
TEST(Snippet, AnArticleShowingAScriptTagShowsItEscaped) {
  const std::string text = search::PlainText(
      "<p>Так не надо: <code>&lt;script&gt;alert(\"кэш\")&lt;/script&gt;</code></p><script>var "
      "кэш;</script>");
  auto index = search::Index::Open({});
  ASSERT_TRUE(index);
  ASSERT_TRUE((*index)->Rebuild([&](search::Writer& writer) -> error::Expected<void> {
    return writer.Add({.id = 1, .fields = {{.text = text, .weight = 1}}, .stored = text});
  }));
  auto results = (*index)->Search("Кэш");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->hits.size(), 1u);
  EXPECT_EQ(results->highlight.Snippet(results->hits[0].stored),
            "Так не надо: &lt;script&gt;alert(&#34;<mark>кэш</mark>&#34;)&lt;/script&gt;");
}

TEST(Snippet, LongTextsAreCutAroundTheMatches) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Обычное предложение номер " + std::to_string(i) + ". ";
  text += "Здесь кэш страниц и сервер рядом. ";
  for (int i = 0; i < 100; ++i) text += "Ещё одно предложение. ";
  text += "Один кэш в конце.";

  const std::string snippet = Highlight({"кэш", "сервер"}, {}).Snippet(text, 120);
  EXPECT_LE(VisibleChars(snippet), 122u) << snippet;  // 120 and the two "…"
  EXPECT_TRUE(snippet.starts_with("…")) << snippet;
  EXPECT_TRUE(snippet.ends_with("…")) << snippet;
  // The place with both words, not the lone one at the end, from the start
  // of its sentence.
  EXPECT_TRUE(snippet.starts_with("…Здесь <mark>кэш</mark>")) << snippet;
  EXPECT_NE(snippet.find("<mark>кэш</mark> страниц и <mark>сервер</mark> рядом."), std::string::npos)
      << snippet;
  // Cut at words: the first and last words of the piece are whole words of the text.
  std::string plain;
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    if (snippet[i] == '<')
      i = snippet.find('>', i);
    else
      plain += snippet[i];
  }
  plain = plain.substr(std::string("…").size(), plain.size() - 2 * std::string("…").size());
  const std::string first = plain.substr(0, plain.find(' '));
  const std::string last = plain.substr(plain.rfind(' ') + 1);
  EXPECT_NE(text.find(" " + first), std::string::npos) << snippet;
  EXPECT_NE(text.find(last + " "), std::string::npos) << snippet;

  // Without matches: the start, cut at a word.
  const std::string start = Highlight({"баклажан"}, {}).Snippet(text, 30);
  EXPECT_EQ(start, "Обычное предложение номер 0.…");
}

TEST(Snippet, OneHugeWordIsCutAtACharacter) {
  std::string word;
  for (int i = 0; i < 500; ++i) word += "ж";
  const std::string snippet = Highlight({"кэш"}, {}).Snippet(word + " кэш", 50);
  EXPECT_LE(VisibleChars(snippet), 52u) << snippet;
  EXPECT_FALSE(snippet.empty());
}

}  // namespace
