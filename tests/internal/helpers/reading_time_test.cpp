// The reading time of an article body: which runs of its text count as
// words, and how the minutes round.
#include "internal/helpers/reading_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `count` words of `word` apart, in paragraphs of ten.
std::string Words(std::size_t count, const std::string& word = "слово") {
  std::string html = "<p>";
  for (std::size_t i = 0; i < count; ++i) html += word + (i % 10 == 9 ? "</p>\n<p>" : " ");
  return html + "</p>";
}

TEST(CountWords, CountsRunsWithALetterOrADigit) {
  const struct {
    const char* text;
    std::size_t words;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"один", 1},
      {"Привет, мир!", 2},
      {"C++ и std::expected — 2 слова", 5},  // the dash alone is none
      {"« » … – — ? !", 0},
      {"привет-мир 3.14 ёжик", 3},
      {"naïve café Ωmega 東京", 4},
      {"\xEF\xBF\xBD x", 1},  // a replaced malformed byte is no word
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::CountWords(c.text), c.words) << c.text;
}

TEST(ReadingMinutes, TheTextAReaderSeesAt180WordsAMinuteRoundedUpAtLeastOne) {
  const struct {
    const char* name;
    std::string html;
    std::int64_t minutes;
  } cases[] = {
      {"an empty body", "", 1},
      {"one word", "<p>слово</p>", 1},
      {"exactly one minute", Words(180), 1},
      {"one word more", Words(181), 2},
      {"exactly two minutes", Words(360), 2},
      {"ten and a bit", Words(1801), 11},
      // Each of these is one minute exactly when its markup is read right.
      {"attributes are not read", Words(180) + "<img src=\"x.png\" alt=\"картинка\"><hr>", 1},
      {"scripts, styles and comments are not read",
       Words(180) + "<script>var a = 1;</script><style>p{}</style><!-- a b c -->", 1},
      {"inline tags join", Words(179) + "<p>по<b>лу</b>жирное</p>", 1},
      {"block tags part", Words(179) + "<p>раз</p><p>два</p>", 2},
      {"entities part words as spaces do", Words(179) + "<p>a&nbsp;b</p>", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::ReadingMinutes(c.html), c.minutes) << c.name;
}

}  // namespace
