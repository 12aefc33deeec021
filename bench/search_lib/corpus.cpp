/*
 * Builds the articles and query lists that a search benchmark indexes and looks up. A vocabulary
 * of made-up stems is generated first, and the plain text of the blog's articles is cut into
 * sentences. Each article then mixes both sources into HTML paragraphs, with stems picked so that
 * those early in the list come up far more often than late ones. The queries are fixed Russian
 * words and phrases plus stems taken from chosen places in that same list, so they range from
 * frequent to rare. One random generator is passed through all the steps, so adding, removing or
 * moving a draw changes everything drawn after it.
 */
#include "bench/search_lib/corpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "bench/data/data_set.h"
#include "bench/data/random.h"
#include "lib/search/plain_text.h"

namespace searchbench {
namespace {

using benchdata::Random;

// An index below n by Zipf's law (s = 1): rank r drawn with odds 1/r.
std::size_t Zipf(Random& random, std::size_t n) {
  // Raising n to a uniform power spreads the draws evenly over the logarithm of the rank, which
  // gives rank r odds of about 1/r. With n = 30000 and a draw of 0.5 the power is about 173.2, so
  // the rank is 173 and the returned index 172.
  const auto r = static_cast<std::size_t>(std::pow(static_cast<double>(n), random.Unit()));  // 1 to n
  // The clamp keeps the index inside the list even if the power rounds to an edge; n must be at
  // least 1.
  return std::clamp<std::size_t>(r, 1, n) - 1;
}

// Letters by rough frequency (more copies: drawn more often), so that
// pseudo-words have the variety of letter triples real words have, which
// the spelling data is made of.
constexpr std::array<std::string_view, 28> kRussianConsonants = {
    "н", "т", "с", "р", "в", "л", "к", "м", "д", "п", "н", "т", "с", "р",
    "б", "г", "з", "ж", "ч", "ш", "х", "ц", "щ", "ф", "й", "в", "л", "к"};
constexpr std::array<std::string_view, 14> kRussianVowels = {"о", "е", "а", "и", "у", "я", "ы",
                                                             "о", "е", "а", "и", "ю", "э", "о"};
constexpr std::array<std::string_view, 16> kRussianEndings = {
    "", "а", "ы", "ов", "ами", "ах", "ой", "ую", "ет", "ют", "ить", "ение", "ости", "ого", "ему", "ей"};
constexpr std::array<std::string_view, 24> kEnglishConsonants = {"t", "n", "s", "r", "h", "l", "d", "c",
                                                                 "m", "p", "f", "g", "b", "v", "k", "w",
                                                                 "t", "n", "s", "r", "l", "c", "x", "z"};
constexpr std::array<std::string_view, 8> kEnglishVowels = {"e", "a", "o", "i", "u", "e", "a", "y"};
constexpr std::array<std::string_view, 8> kEnglishEndings = {"",   "s",   "ing", "ed",
                                                             "er", "ers", "ly",  "ation"};

constexpr std::size_t kRussianStems = 30000;
constexpr std::size_t kEnglishStems = 8000;

// Two or three syllables of a consonant or two and a vowel, maybe closed.
std::string MakeStem(Random& rng, const auto& consonants, const auto& vowels) {
  // Letters are appended as whole strings because a Cyrillic one takes two bytes in UTF-8. A stem
  // has 4 letters at least (two open syllables) and 10 at most (three with double consonants, then
  // a closing one).
  std::string stem;
  for (std::size_t i = 0, n = 2 + rng.Below(2); i < n; ++i) {
    stem += consonants[rng.Below(consonants.size())];
    if (rng.Below(4) == 0) stem += consonants[rng.Below(consonants.size())];
    stem += vowels[rng.Below(vowels.size())];
  }
  if (rng.Below(2) == 0) stem += consonants[rng.Below(consonants.size())];
  return stem;
}

// A stem's position is its frequency rank: index 0 is drawn most often. Duplicates are kept, so
// sorting or deduplicating would change the frequencies.
struct Vocabulary {
  std::vector<std::string> russian, english;
};

Vocabulary MakeVocabulary(Random& rng) {
  Vocabulary v;
  for (std::size_t i = 0; i < kRussianStems; ++i)
    v.russian.push_back(MakeStem(rng, kRussianConsonants, kRussianVowels));
  for (std::size_t i = 0; i < kEnglishStems; ++i)
    v.english.push_back(MakeStem(rng, kEnglishConsonants, kEnglishVowels));
  return v;
}

// A word of the vocabulary in one of its forms.
std::string Word(Random& rng, const Vocabulary& v) {
  // About one word in five is English-like.
  if (rng.Below(5) == 0)
    return v.english[Zipf(rng, v.english.size())] +
           std::string(kEnglishEndings[rng.Below(kEnglishEndings.size())]);
  return v.russian[Zipf(rng, v.russian.size())] +
         std::string(kRussianEndings[rng.Below(kRussianEndings.size())]);
}

std::string VocabularySentence(Random& rng, const Vocabulary& v) {
  std::string s;
  for (std::size_t i = 0, n = 6 + rng.Below(9); i < n; ++i) {
    if (i) s += ' ';
    s += Word(rng, v);
  }
  return s + ".";
}

// The sentences of the benchmarks' blog: its bodies as plain text, cut at
// full stops.
std::vector<std::string> BlogSentences(const benchdata::DataSet& data) {
  std::vector<std::string> sentences;
  for (const auto& a : data.Articles) {
    const std::string text = search::PlainText(a.Text);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A mark inside a token, as in "3.5", does not end a sentence; text after the last mark is
      // dropped.
      if ((text[i] == '.' || text[i] == '!') && (i + 1 == text.size() || text[i + 1] == ' ')) {
        sentences.push_back(text.substr(start, i + 1 - start));
        // Skips the mark and the space after it: in "Ab. Cd!" the cut at 2 moves the start to 4.
        start = i + 2;
      }
    }
  }
  return sentences;
}

}  // namespace

Corpus MakeCorpus(int count) {
  Random rng(20240607);
  const benchdata::DataSet blog = benchdata::Generate();
  const std::vector<std::string> sentences = BlogSentences(blog);
  const Vocabulary vocabulary = MakeVocabulary(rng);

  Corpus corpus;
  for (int i = 0; i < count; ++i) {
    Article a;
    // Ids run from 1 without gaps, so a hit's text is found at position id - 1.
    a.id = i + 1;
    const auto& model = blog.Articles[rng.Below(blog.Articles.size())];
    a.title = model.Title + " " + Word(rng, vocabulary);
    for (std::size_t t = 0, n = 2 + rng.Below(2); t < n; ++t)
      a.tags += (t ? ", " : "") + blog.Tags[rng.Below(blog.Tags.size())].Tag;
    // The target lies between 2048 and 4919 bytes, and whole paragraphs are added until it is
    // reached, so the last one usually overshoots it.
    const std::size_t target = 2048 + rng.Below(3072 - 200);
    while (a.html.size() < target) {
      std::string p = "<p>";
      for (std::size_t s = 0, n = 2 + rng.Below(3); s < n; ++s) {
        if (s) p += ' ';
        p += rng.Below(5) < 3 ? sentences[rng.Below(sentences.size())] : VocabularySentence(rng, vocabulary);
      }
      p += "</p>\n";
      if (rng.Below(6) == 0) p = "<h2>" + sentences[rng.Below(sentences.size())] + "</h2>\n" + p;
      a.html += p;
    }
    corpus.articles.push_back(std::move(a));
  }

  corpus.oneWord = {"сервер", "запросы", "кэширует", "соединений", "ошибки", "памяти", "клиента", "страницы"};
  corpus.twoWords = {"кэш страниц", "ответ клиенту", "пул соединений", "рабочий поток",
                     "индекс дате", "очередь задач", "время ответа",   "буфер вывода"};
  corpus.phrases = {"\"пул соединений\"", "\"ответ клиенту\"", "\"цикл событий\"", "\"время ответа\"",
                    "\"очередь задач\"",  "\"ключ кэша\"",     "\"тело запроса\"", "\"буфер вывода\""};
  // Vocabulary words of every frequency, and pairs of them.
  for (std::size_t rank : {3, 30, 300, 3000, 20000}) {
    // The ending is one of those the articles use, so this exact form can occur in them. The
    // highest rank must stay below the number of Russian stems.
    corpus.oneWord.push_back(vocabulary.russian[rank] + "ами");
    // The partner is a more frequent stem, and never the same position: rank 3 pairs with 2, and
    // 300 with 101.
    corpus.twoWords.push_back(vocabulary.russian[rank] + " " + vocabulary.russian[rank / 3 + 1]);
  }
  corpus.oneWord.push_back(vocabulary.english[5] + "ing");
  corpus.oneWord.push_back(vocabulary.english[500] + "ers");
  return corpus;
}

}  // namespace searchbench
