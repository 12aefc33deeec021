/*
 * Runs a table of texts through OneLine and Quoted: both write control bytes as \x and two hex
 * digits, while only Quoted escapes quotes and backslashes.
 */
#include "lib/logger/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escape, KeepsALineOneLine) {
  // UTF-8 text passes unchanged; the explicit length 8 keeps the embedded zero.
  const struct {
    std::string text, one_line, quoted;
  } cases[] = {
      {"plain", "plain", "\"plain\""},
      {"", "", "\"\""},
      {"a\nb\r\nc", "a\\x0ab\\x0d\\x0ac", "\"a\\x0ab\\x0d\\x0ac\""},
      {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09", "\"nul\\x00tab\\x09\""},
      {"del\x7f", "del\\x7f", "\"del\\x7f\""},
      {"say \"hi\" \\ bye", "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"кириллица ✓", "кириллица ✓", "\"кириллица ✓\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger::OneLine(c.text), c.one_line) << c.text;
    EXPECT_EQ(logger::Quoted(c.text), c.quoted) << c.text;
  }
}

}  // namespace
