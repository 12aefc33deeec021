#include "lib/search/highlight.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "lib/search/detail/stemmer.h"
#include "lib/search/detail/text.h"

namespace search {
namespace {

using detail::Decode;
using detail::Decoded;

constexpr std::size_t kScanBytes = 256 * 1024;
constexpr std::size_t kNoStem = std::numeric_limits<std::size_t>::max();

// A word of the text: where it is (bytes and characters) and which of the
// query's stems it has, if any.
struct Word {
  std::size_t charBegin = 0;
  std::size_t charEnd = 0;
  std::size_t stem = kNoStem;
  bool marked = false;
  bool startsSentence = false;  // the text's first word, or one after ".", "!", "?" or "…"
};

bool IsWordJoiner(char32_t ch) { return ch == '\'' || ch == U'’'; }
bool EndsSentence(char32_t ch) { return ch == '.' || ch == '!' || ch == '?' || ch == U'…'; }
bool IsSuffix(char32_t ch) { return ch == '+' || ch == '#'; }

// The text as characters, counted up to the scan limit.
class Chars {
 public:
  explicit Chars(std::string_view text) : text_(text.substr(0, std::min(text.size(), kScanBytes))) {}
  bool Done() const { return pos_ >= text_.size(); }
  Decoded Peek(std::size_t ahead = 0) const {
    std::size_t pos = pos_;
    for (; ahead > 0 && pos < text_.size(); --ahead) pos += Decode(text_.substr(pos)).size;
    if (pos >= text_.size()) return {0, 0, false};
    return Decode(text_.substr(pos));
  }
  Decoded Take() {
    const Decoded d = Decode(text_.substr(pos_));
    pos_ += d.size;
    ++index_;
    return d;
  }
  std::size_t Index() const { return index_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t index_ = 0;
};

// The index in `stems` of the stem of `folded`, or kNoStem. Snowball's
// Russian and English stemmers change at most the last letter of what they
// keep, so only words that start with all but the last letter of a stem
// are stemmed at all.
std::size_t StemIndex(const std::string& folded, const std::vector<std::string>& stems) {
  std::string stem;
  bool stemmed = false;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const std::string& s = stems[i];
    std::size_t keep = s.size();
    while (keep > 0 && (static_cast<unsigned char>(s[keep - 1]) & 0xC0) == 0x80) --keep;
    if (keep > 0) --keep;
    if (folded.compare(0, keep, s, 0, keep) != 0) continue;
    if (!stemmed) {
      stem = detail::StemOnThisThread(folded);
      stemmed = true;
    }
    if (stem == s) return i;
  }
  return kNoStem;
}

// The words of the text with their stems, and its length in characters.
std::vector<Word> ReadWords(std::string_view text, const std::vector<std::string>& stems,
                            std::size_t& totalChars) {
  std::vector<Word> words;
  Chars chars(text);
  std::string folded;
  bool sentenceEnded = true;
  while (!chars.Done()) {
    if (!detail::IsWordChar(chars.Peek().ch)) {
      if (EndsSentence(chars.Take().ch)) sentenceEnded = true;
      continue;
    }
    Word word;
    word.charBegin = chars.Index();
    word.startsSentence = std::exchange(sentenceEnded, false);
    folded.clear();
    while (!chars.Done()) {
      const char32_t ch = chars.Peek().ch;
      if (detail::IsWordChar(ch)) {
        detail::AppendUtf8(folded, detail::Fold(chars.Take().ch));
      } else if (detail::IsInvisible(ch)) {
        chars.Take();
      } else if (IsWordJoiner(ch) && detail::IsWordChar(chars.Peek(1).ch)) {
        chars.Take();
        folded += '\'';
      } else {
        break;
      }
    }
    // "C++", "C#": up to three such signs after a word belong to it.
    std::size_t signs = 0;
    while (signs < 3 && IsSuffix(chars.Peek(signs).ch)) ++signs;
    if (signs > 0 && !detail::IsWordChar(chars.Peek(signs).ch)) {
      for (std::size_t i = 0; i < signs; ++i) folded += static_cast<char>(chars.Take().ch);
    }
    word.charEnd = chars.Index();
    word.stem = StemIndex(folded, stems);
    words.push_back(word);
  }
  totalChars = chars.Index();
  return words;
}

// Marks the words whose stems the query has alone, and the runs of words
// that spell one of its phrases.
void MarkWords(std::vector<Word>& words, std::size_t singles,
               const std::vector<std::vector<std::size_t>>& phrases) {
  for (Word& w : words) w.marked = w.stem < singles;
  for (const auto& phrase : phrases) {
    if (phrase.empty() || phrase.size() > words.size()) continue;
    for (std::size_t i = 0; i + phrase.size() <= words.size(); ++i) {
      bool all = true;
      for (std::size_t k = 0; all && k < phrase.size(); ++k) all = words[i + k].stem == phrase[k];
      if (!all) continue;
      for (std::size_t k = 0; k < phrase.size(); ++k) words[i + k].marked = true;
    }
  }
}

// The first character of the window of `span` characters that holds the
// most distinct marked stems (then the most marked words, then the
// earliest), with a quarter of the span before its first match.
std::size_t BestStart(const std::vector<Word>& words, std::size_t stemCount, std::size_t span) {
  std::vector<const Word*> marks;
  for (const Word& w : words)
    if (w.marked) marks.push_back(&w);
  if (marks.empty()) return 0;
  const std::size_t lead = span / 4;
  std::vector<std::size_t> counts(stemCount, 0);
  std::size_t distinct = 0, end = 0, bestDistinct = 0, bestCount = 0, best = 0;
  for (std::size_t first = 0; first < marks.size(); ++first) {
    const std::size_t limit = marks[first]->charBegin + (span - lead);
    while (end < marks.size() && (end == first || marks[end]->charEnd <= limit)) {
      if (counts[marks[end]->stem]++ == 0) ++distinct;
      ++end;
    }
    if (distinct > bestDistinct || (distinct == bestDistinct && end - first > bestCount)) {
      bestDistinct = distinct;
      bestCount = end - first;
      best = first;
    }
    if (--counts[marks[first]->stem] == 0) --distinct;
  }
  const std::size_t at = marks[best]->charBegin;
  return at > lead ? at - lead : 0;
}

void AppendEscaped(std::string& out, char32_t ch) {
  switch (ch) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&#34;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      detail::AppendUtf8(out, ch);
  }
}

// What may follow the last word of a piece: a sign that closes a clause.
bool ClosesClause(char32_t ch) { return EndsSentence(ch) || ch == ',' || ch == ';'; }

}  // namespace

std::string Highlight::Snippet(std::string_view text, std::size_t maxChars) const {
  if (maxChars == 0) return {};
  // One list of stems: the single words first, then those only in phrases.
  std::vector<std::string> stems = stems_;
  std::vector<std::vector<std::size_t>> phrases;
  for (const auto& phrase : phrases_) {
    std::vector<std::size_t> ids;
    for (const std::string& s : phrase) {
      auto at = std::find(stems.begin(), stems.end(), s);
      if (at == stems.end()) at = stems.insert(stems.end(), s);
      ids.push_back(static_cast<std::size_t>(at - stems.begin()));
    }
    phrases.push_back(std::move(ids));
  }

  std::size_t totalChars = 0;
  std::vector<Word> words = ReadWords(text, stems, totalChars);
  MarkWords(words, stems_.size(), phrases);

  // The window, then its ends moved inwards to whole words.
  std::size_t from = BestStart(words, stems.size(), maxChars);
  from = totalChars > maxChars ? std::min(from, totalChars - maxChars) : 0;
  // A sentence that begins before the first match begins the piece.
  const auto firstMark = std::find_if(words.begin(), words.end(),
                                      [&](const Word& w) { return w.marked && w.charBegin >= from; });
  const auto sentence = std::find_if(words.begin(), firstMark,
                                     [&](const Word& w) { return w.startsSentence && w.charBegin >= from; });
  if (sentence != firstMark) from = sentence->charBegin;
  const std::size_t to = std::min(totalChars, from + maxChars);
  std::size_t begin = from, end = to;
  auto firstWhole =
      std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.charBegin >= from; });
  if (from > 0 && firstWhole != words.end() && firstWhole->charEnd <= to) begin = firstWhole->charBegin;
  if (to < totalChars) {
    auto lastWhole =
        std::find_if(words.rbegin(), words.rend(), [&](const Word& w) { return w.charEnd <= to; });
    if (lastWhole != words.rend() && lastWhole->charBegin >= begin) end = lastWhole->charEnd;
  }

  std::string out;
  bool cutBefore = false, cutAfter = false, space = false;
  auto nextWord = words.begin();
  bool inMark = false;
  Chars chars(text);
  while (!chars.Done()) {
    const std::size_t at = chars.Index();
    Decoded d = chars.Take();
    if (at < begin) {
      if (!detail::IsSpace(d.ch)) cutBefore = true;
      continue;
    }
    if (at >= end) {
      // A full stop right after the last word still belongs to the piece.
      if (at == end && at < to && ClosesClause(d.ch)) {
        if (inMark) out += "</mark>", inMark = false;
        AppendEscaped(out, d.ch);
        continue;
      }
      if (!detail::IsSpace(d.ch)) {
        cutAfter = true;
        break;
      }
      continue;
    }
    while (nextWord != words.end() && nextWord->charEnd <= at) ++nextWord;
    if (inMark && (nextWord == words.end() || at < nextWord->charBegin)) {
      out += "</mark>";
      inMark = false;
    }
    if (detail::IsSpace(d.ch)) {
      space = !out.empty();
      continue;
    }
    if (detail::IsInvisible(d.ch)) continue;
    if (space) out += ' ', space = false;
    if (!inMark && nextWord != words.end() && nextWord->marked && at == nextWord->charBegin) {
      out += "<mark>";
      inMark = true;
    }
    AppendEscaped(out, d.ch);
  }
  if (inMark) out += "</mark>";
  if (text.size() > kScanBytes) cutAfter = true;  // the text goes on past what was looked at
  if (out.empty()) return out;
  if (cutBefore) out.insert(0, "…");
  if (cutAfter) out += "…";
  return out;
}

}  // namespace search
