#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/migrate/migrate.h"

namespace migrate {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where the quoted text that opens at `at` ends: one past its closing quote,
// or the end. Strings know backslash escapes; a doubled quote ('it''s')
// reads as two quoted pieces side by side, which cuts the same.
std::size_t SkipQuoted(std::string_view sql, std::size_t at) {
  const char quote = sql[at];
  std::size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] == '\\' && quote != '`') {
      i += 2;
      continue;
    }
    if (sql[i] == quote) return i + 1;
    ++i;
  }
  return sql.size();
}

// "-- " needs a blank (or the end) after the dashes, as the server reads it.
bool OpensLineComment(std::string_view sql, std::size_t i) {
  if (sql[i] == '#') return true;
  if (sql.compare(i, 2, "--") != 0) return false;
  return i + 2 == sql.size() || IsBlank(sql[i + 2]);
}

}  // namespace

std::vector<std::string> SplitStatements(std::string_view sql) {
  std::vector<std::string> statements;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t start = kNone;  // the statement's first byte of text
  std::size_t end = 0;        // one past its last byte of text so far
  auto finish = [&] {
    if (start != kNone) statements.emplace_back(sql.substr(start, end - start));
    start = kNone;
  };
  auto text = [&](std::size_t from, std::size_t to) {
    if (start == kNone) start = from;
    end = to;
  };

  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      const std::size_t after = SkipQuoted(sql, i);
      text(i, after);
      i = after;
    } else if (OpensLineComment(sql, i)) {
      const std::size_t eol = sql.find('\n', i);
      i = eol == kNone ? sql.size() : eol + 1;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const std::size_t close = sql.find("*/", i + 2);
      const std::size_t after = close == kNone ? sql.size() : close + 2;
      const bool executable = sql.compare(i, 3, "/*!") == 0 || sql.compare(i, 4, "/*M!") == 0;
      if (executable) text(i, after);
      i = after;
    } else if (c == ';') {
      finish();
      ++i;
    } else {
      if (!IsBlank(c)) text(i, i + 1);
      ++i;
    }
  }
  finish();
  return statements;
}

}  // namespace migrate
