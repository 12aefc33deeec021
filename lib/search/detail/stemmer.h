#pragma once

// Word forms: each word is stemmed by the Snowball stemmer of its script,
// Russian for Cyrillic words and English for every other word, so that one
// index serves texts that mix both.

#include <xapian.h>

#include <string>
#include <string_view>

namespace search::detail {

class ScriptStemmer final : public Xapian::StemImplementation {
 public:
  ScriptStemmer() : russian_("russian"), english_("english") {}
  // `word` comes folded (lower case, "ё" as "е").
  std::string operator()(const std::string& word) override;
  std::string get_description() const override { return "russian+english"; }

 private:
  Xapian::Stem russian_;
  Xapian::Stem english_;
};

// A new stemmer of its own: Xapian::Stem shares its state between copies
// without locking, so each thread or pooled reader makes its own.
Xapian::Stem MakeStemmer();

// The stem of a folded word, from a stemmer owned by the calling thread.
std::string StemOnThisThread(std::string_view word);

}  // namespace search::detail
