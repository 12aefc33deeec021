// Hostile texts stay bounded: what cmark-gfm reads in time or memory that
// grows faster than the text is refused before parsing, and everything else,
// however deep or large, renders to HTML of a size in proportion to it.
#include <gtest/gtest.h>

#include <string>

#include "lib/markdown/markdown.h"

namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A table of `columns` columns and `rows` rows of one cell each.
std::string Table(std::size_t columns, std::size_t rows) {
  return "|" + Repeat("h|", columns) + "\n|" + Repeat("-|", columns) + "\n" + Repeat("x\n", rows);
}

TEST(Limits, LargeAndDeepTextsRenderInProportion) {
  const struct {
    const char* name;
    std::string markdown;
  } cases[] = {
      {"1 MiB of paragraphs",
       Repeat("Обычный текст статьи, *немного* разметки.\n\n", 1 << 20).substr(0, 1 << 20)},
      {"64 nested quotes continued by 100,000 lines", Repeat(">", 64) + " x\n" + Repeat("y\n", 100'000)},
      {"32 nested lists on one line, then lazy lines", Repeat("- ", 32) + "x\n" + Repeat("y\n", 100'000)},
      {"lists nested by indentation",
       [] {
         std::string text;
         for (int depth = 0; depth < 300; ++depth) text += std::string(depth * 2, ' ') + "- x\n";
         return text;
       }()},
      {"unclosed brackets", Repeat("[", 300'000)},
      {"unclosed links", Repeat("[x](", 200'000)},
      {"unclosed images", Repeat("![", 300'000)},
      {"emphasis that never closes", Repeat("*a _b ", 150'000)},
      {"nested emphasis", Repeat("*", 100'000) + "x" + Repeat("*", 100'000)},
      {"backtick runs", Repeat("``a`", 200'000)},
      {"HTML-like openers", Repeat("<a ", 300'000)},
      {"a 128-column table of 1,000 rows", Table(128, 1'000)},
      {"a 2-column table of 90,000 rows", Table(2, 90'000)},
      {"many footnotes",
       [] {
         std::string text;
         for (int i = 0; i < 20'000; ++i) text += "[^" + std::to_string(i) + "]\n";
         for (int i = 0; i < 20'000; ++i) text += "\n[^" + std::to_string(i) + "]: x\n";
         return text;
       }()},
      {"a link reference used 1,000 times",
       "[a]: /" + std::string(10'000, 'x') + "\n\n" + Repeat("[a] ", 1'000)},
      {"www. in many words", Repeat("www.a_ ", 100'000)},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.markdown.size(), markdown::kMaxBytes) << c.name;
    auto document = markdown::Render(c.markdown);
    ASSERT_TRUE(document) << c.name << ": " << document.error().Text();
    // The widest expansions: a quote's markup per ">", the cells short table
    // rows are padded with, and the addresses link references copy.
    EXPECT_LE(document->html.size(),
              40 * c.markdown.size() + 32 * markdown::kMaxTableCells + 2 * markdown::kMaxReferenceBytes)
        << c.name;
  }
}

TEST(Limits, TextsThatWouldCostFarMoreThanTheirSizeAreRefused) {
  const struct {
    const char* name;
    std::string markdown;
    const error::Error& error;
  } cases[] = {
      {"over 1 MiB", std::string(markdown::kMaxBytes + 1, 'a'), markdown::ErrTooLarge},
      {"65 containers on one line", Repeat(">", 65) + " x\n", markdown::ErrTooComplex},
      {"65 list markers on one line", Repeat("1. ", 65) + "x\n", markdown::ErrTooComplex},
      {"a header of 129 columns", Table(128, 1).replace(0, 1, "|x|"), markdown::ErrTooComplex},
      {"a row of 129 cells", "|a|b|\n|-|-|\n|" + Repeat("c|", 129) + "\n", markdown::ErrTooComplex},
      // Each short row is padded to the header's width.
      {"a table of over 200,000 cells", Table(100, 2'100), markdown::ErrTooComplex},
      {"a table inside a quote", "> |" + Repeat("h|", 200) + "\n> |" + Repeat("-|", 200) + "\n",
       markdown::ErrTooComplex},
      {"www. repeated inside one word", Repeat("www.a_", 100'000), markdown::ErrTooComplex},
      {"a long link reference used very often",
       "[a]: /" + std::string(100'000, 'x') + "\n\n" + Repeat("[a]", 200'000), markdown::ErrTooComplex},
  };
  for (const auto& c : cases) {
    auto document = markdown::Render(c.markdown);
    ASSERT_FALSE(document) << c.name;
    EXPECT_TRUE(document.error().Is(c.error)) << c.name << ": " << document.error().Text();
  }
}

}  // namespace
