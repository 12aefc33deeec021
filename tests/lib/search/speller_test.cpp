// Spelling suggestions: which misspellings find which words.
#include "lib/search/detail/speller.h"

#include <gtest/gtest.h>

namespace {

TEST(Speller, SuggestsTheClosestThenTheMostFrequentWord) {
  const search::detail::Speller speller({{"сервер", 10},
                                         {"серверов", 3},
                                         {"соединений", 4},
                                         {"кэш", 7},
                                         {"кот", 2},
                                         {"код", 9},
                                         {"profiler", 1},
                                         {"редкое", 1}},
                                        1);
  const struct {
    const char* word;
    const char* suggestion;
  } cases[] = {
      {"серевр", "сервер"},          // two letters swapped
      {"сервр", "сервер"},           // one missing
      {"серверр", "сервер"},         // one extra
      {"сирвер", "сервер"},          // one wrong
      {"сирвир", ""},                // two wrong: too far
      {"соеденений", "соединений"},  //
      {"профайлер", ""},             // too far
      {"profilr", "profiler"},       // English
      {"кшэ", "кэш"},                // a short word, two swapped
      {"шэк", ""},                   // short words: one edit at most
      {"кол", "код"},                // as close as "кот", more frequent
      {"кэ", ""},                    // too short to correct
      {"сервер", ""},                // known words are not corrected
  };
  for (const auto& c : cases) EXPECT_EQ(speller.Suggest(c.word), c.suggestion) << c.word;
  EXPECT_TRUE(speller.Knows("кэш"));
  EXPECT_FALSE(speller.Knows("кэши"));
}

TEST(Speller, WordsBelowTheCountAreLeftOut) {
  const search::detail::Speller speller({{"сервер", 1}, {"серверы", 2}}, 2);
  EXPECT_FALSE(speller.Knows("сервер"));
  EXPECT_EQ(speller.Suggest("серверу"), "серверы");
  EXPECT_EQ(speller.Words(), 1u);
}

}  // namespace
