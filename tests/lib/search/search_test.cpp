// What a query finds over a small fixture of Russian and English documents:
// word forms, phrases, exclusion, "ё", case, weights, signs taken as text,
// long, malformed and odd queries; spelling suggestions and paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/search/index.h"

namespace {

// The title is used twice, as a searched field and as the text stored with the hit; the body is
// only searched.
struct FixtureDoc {
  std::int64_t id;
  const char* title;
  const char* body;
};

// Title and body; the title weighs 5.
const FixtureDoc kDocs[] = {
    {1, "Пул соединений", "Каждый сервер держит пул соединений с базой данных. Во дворе стоит ёлка."},
    {2, "Кэш страниц", "Кэш страниц ускоряет ответы серверов под нагрузкой. Это статья о кэше."},
    {3, "Тесты без моков",
     "Хороший тест проверяет поведение. Много статей о тестах, а соединений с базой нет."},
    {4, "Profiling under load", "The profiler shows where servers spend their time; C++ code runs faster."},
    {5, "Заметки на полях", "Соединений мало, пул пуст. Статьи о разном: про сервер и про кэш в памяти."},
    {6, "Настройка nginx",
     "Сервер nginx отдаёт статику; Сервер-приложение отвечает на остальное. Елки-палки."},
    // The word of the title outweighs three of it in the body.
    {7, "Нагрузка", "Короткий текст без этого слова."},
    {8, "Разное", "Нагрузки растут, нагрузку измеряем, под нагрузкой всё иначе."},
};

// Shares one index between its tests, which only search and leave it as built. Changing a row of
// kDocs can shift the ids, totals and order expected in several of them.
class SearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto opened = search::Index::Open({});
    ASSERT_TRUE(opened) << opened.error().Text();
    // Ownership passes to index_ before the build, so TearDownTestSuite frees the index even when
    // Rebuild fails.
    index_ = opened->release();
    auto built = index_->Rebuild([](search::Writer& writer) -> error::Expected<void> {
      for (const FixtureDoc& d : kDocs) {
        ERROR_TRY(writer.Add({.id = d.id,
                              .fields = {{.text = d.title, .weight = 5}, {.text = d.body, .weight = 1}},
                              .stored = d.title}));
      }
      return {};
    });
    ASSERT_TRUE(built) << built.error().Text();
  }
  static void TearDownTestSuite() {
    delete index_;
    index_ = nullptr;
  }

  static std::vector<std::int64_t> Ids(const search::Results& results) {
    std::vector<std::int64_t> ids;
    for (const search::Hit& hit : results.hits) ids.push_back(hit.id);
    return ids;
  }

  static search::Index* index_;
};

search::Index* SearchTest::index_ = nullptr;

TEST_F(SearchTest, QueriesFindTheirDocuments) {
  const struct {
    // A std::string with a length, because one query holds a NUL: six bytes of "кэш", the NUL and
    // fourteen bytes of "страниц" make the 21 given in its row.
    std::string query;
    // Listed ascending, to match the ids sorted in the loop below. For соединений -"пул
    // соединений" the word alone finds 1, 3 and 5, and only 1 has the two words side by side,
    // which leaves 3 and 5.
    std::vector<std::int64_t> ids;  // in any order
  } cases[] = {
      // Word forms, Russian and English.
      {"статьи", {2, 3, 5}},  // статья, статей, статьи
      {"серверов", {1, 2, 5, 6}},
      {"сервер", {1, 2, 5, 6}},
      {"соединения", {1, 3, 5}},
      {"server", {4}},
      {"profiling", {4}},  // profiler
      {"c++", {4}},
      // Every word must match; stop words need not.
      {"кэш сервер", {2, 5}},
      {"статья о кэше", {2, 5}},
      // Phrases: adjacent words only, in any of their forms.
      {"\"пул соединений\"", {1}},
      {"\"кэша страницы\"", {2}},
      {"\"соединений пул\"", {}},
      // Exclusion of words and phrases.
      {"сервер -кэш", {1, 6}},
      {"соединений -\"пул соединений\"", {3, 5}},
      {"-сервер", {}},
      {"-сервер -кэш", {}},
      {"и -сервер", {}},
      // "ё" and "е", case.
      {"елка", {1, 6}},
      {"ЁЛКИ", {1, 6}},
      {"отдает", {6}},
      {"СЕРВЕР", {1, 2, 5, 6}},
      {"КэШ", {2, 5}},
      {"PROFILER", {4}},
      // Signs that are operators elsewhere are text here.
      {"кэш OR тест", {}},
      {"кэш AND сервер", {2, 5}},
      {"пул NEAR соединений", {}},
      {"NOT кэш", {2, 5}},
      {"серв*", {}},
      {"(кэш)", {2, 5}},
      {"+кэш", {2, 5}},
      {"title:кэш", {}},
      {"кэш^ ~сервер", {2, 5}},
      {"сервер-приложение", {6}},
      // Unbalanced quotes and control characters are harmless.
      {"\"пул соединений", {1}},
      {"пул \"", {1, 5}},
      {"\"", {}},
      {"кэш\x01страниц", {2}},
      {std::string("кэш\0страниц", 21), {2}},
      // Queries without words.
      {"", {}},
      {"   ", {}},
      {"- \" + -", {}},
      // Words nobody wrote.
      {"баклажан", {}},
  };
  for (const auto& c : cases) {
    // The limit exceeds the eight documents, so all matches fit on the page and the number of hits
    // must equal the total.
    auto results = index_->Search(c.query, {.limit = 100});
    ASSERT_TRUE(results) << c.query << ": " << results.error().Text();
    std::vector<std::int64_t> ids = Ids(*results);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.query;
    EXPECT_EQ(results->total, c.ids.size()) << c.query;
    EXPECT_TRUE(results->exact) << c.query;
  }
}

TEST_F(SearchTest, TitleOutweighsBody) {
  // Document 7 has the word once in its title at weight 5, document 8 three times in its body at
  // weight 1, document 2 once in its body. The ids stay unsorted, as their order is what is
  // tested.
  auto results = index_->Search("нагрузка");
  ASSERT_TRUE(results);
  EXPECT_EQ(Ids(*results), (std::vector<std::int64_t>{7, 8, 2}));
  // Strictly greater, so the first place can't come from a tie broken by id.
  EXPECT_GT(results->hits[0].weight, results->hits[1].weight);
}

TEST_F(SearchTest, HitsCarryWhatWasStored) {
  auto results = index_->Search("nginx");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->hits.size(), 1u);
  EXPECT_EQ(results->hits[0].id, 6);
  EXPECT_EQ(results->hits[0].stored, "Настройка nginx");
}

TEST_F(SearchTest, LongQueriesAreCutAtACharacter) {
  // Without the cut the exclusion at its end would leave nothing.
  const std::string excludedAfterCut = "кэш" + std::string(200, ' ') + "-кэш";
  // Three letters and 200 blanks make 203 characters, so a cut at 200 removes "-кэш" and leaves
  // plain "кэш", found in documents 2 and 5.
  auto results = index_->Search(excludedAfterCut);
  ASSERT_TRUE(results) << results.error().Text();
  EXPECT_EQ(results->total, 2u);

  // 300 two-byte letters: cut after 200 of them, never inside one.
  std::string letters;
  for (int i = 0; i < 300; ++i) letters += "я";
  results = index_->Search(letters);
  ASSERT_TRUE(results) << results.error().Text();
  EXPECT_EQ(results->total, 0u);
  for (const std::string& stem : results->highlight.Stems()) EXPECT_LE(stem.size(), 400u);
}

TEST_F(SearchTest, MalformedUtf8IsRefused) {
  // In turn: a byte UTF-8 never uses, a lead byte without its continuation, an overlong form, a
  // surrogate, and a code point above U+10FFFF. One bad sequence refuses the whole query, even
  // after valid letters.
  for (std::string query : {"\xff", "кэш\xd0", "\xc0\xaf", "\xed\xa0\x80", "a\xf4\x90\x80\x80"}) {
    auto results = index_->Search(query);
    ASSERT_FALSE(results) << query;
    EXPECT_TRUE(results.error().Is(search::ErrInvalidUtf8)) << query;
  }
}

TEST_F(SearchTest, PagesOfResults) {
  auto all = index_->Search("сервер", {.offset = 0, .limit = 10});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->hits.size(), 4u);
  // Offset 2 skips two of the four matches, so this page must hold the third and fourth hit of the
  // full list. That needs the same ranking on each search; the total counts the matches, not the
  // page.
  auto second = index_->Search("сервер", {.offset = 2, .limit = 2});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->total, 4u);
  ASSERT_EQ(second->hits.size(), 2u);
  EXPECT_EQ(second->hits[0].id, all->hits[2].id);
  EXPECT_EQ(second->hits[1].id, all->hits[3].id);
  // An offset beyond the last match gives an empty page with the true total, not an error.
  auto past = index_->Search("сервер", {.offset = 1'000'000'000, .limit = 10});
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->hits.empty());
  EXPECT_EQ(past->total, 4u);
}

// An excluded part survives in the suggestion, as in "сервер -кэш". In "кэш -соеденений" the
// misspelt word excludes nothing, documents 2 and 5 are found, and the suggestion stays empty.
TEST_F(SearchTest, SuggestsCloseSpellingsWhenNothingMatches) {
  const struct {
    const char* query;
    const char* suggestion;
  } cases[] = {
      {"серевр", "сервер"},
      {"соеденений", "соединений"},
      {"profilr", "profiler"},
      {"кэш -соеденений", ""},  // finds something: no suggestion needed
      {"баклажан", ""},         // nothing close
      {"серевр -кэш", "сервер -кэш"},
  };
  for (const auto& c : cases) {
    auto results = index_->Search(c.query);
    ASSERT_TRUE(results) << c.query;
    EXPECT_EQ(results->suggestion, c.suggestion) << c.query;
  }
}

TEST_F(SearchTest, HighlightHoldsTheWantedWordsOnly) {
  auto results = index_->Search("Серверов \"пул соединений\" -кэш");
  ASSERT_TRUE(results);
  // Stems are lower case and without endings. The words of the phrase appear under Phrases alone,
  // and the excluded "кэш" is in neither list.
  EXPECT_EQ(results->highlight.Stems(), (std::vector<std::string>{"сервер"}));
  ASSERT_EQ(results->highlight.Phrases().size(), 1u);
  EXPECT_EQ(results->highlight.Phrases()[0], (std::vector<std::string>{"пул", "соединен"}));
}

// Opens an index of its own, as the fixture's is already built. A search before any Rebuild gives
// ErrNotReady, which a caller can tell from a search that found nothing.
TEST(SearchNotReady, BeforeTheFirstBuild) {
  auto index = search::Index::Open({});
  ASSERT_TRUE(index);
  EXPECT_FALSE((*index)->Ready());
  auto results = (*index)->Search("кэш");
  ASSERT_FALSE(results);
  EXPECT_TRUE(results.error().Is(search::ErrNotReady));
}

}  // namespace
