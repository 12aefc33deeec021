#pragma once

// 10,000 generated articles for the search library's benchmark: Russian
// sentences of the benchmarks' blog (bench/data) recombined, mixed with
// sentences of a large generated vocabulary (Russian-like and English-like
// words with their endings, drawn by Zipf's law), so that the index has the
// tens of thousands of word forms a real blog of that size has, and the
// frequent words have the long posting lists real ones have.

#include <cstdint>
#include <string>
#include <vector>

namespace searchbench {

struct Article {
  std::int64_t id = 0;
  std::string title;
  std::string tags;  // tag names, comma separated
  std::string html;  // 2-5 KB
};

struct Corpus {
  std::vector<Article> articles;
  // Queries that find something: single words, word pairs and phrases that
  // occur as written, from frequent to rare.
  std::vector<std::string> oneWord, twoWords, phrases;
};

// The same on every run and machine.
Corpus MakeCorpus(int articles);

}  // namespace searchbench
