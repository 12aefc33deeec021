#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "lib/markdown/detail/limits.h"
#include "lib/markdown/markdown.h"

namespace markdown::detail {
namespace {

// "www." x the length of its word: about a tenth of a second of scanning.
constexpr std::size_t kMaxWwwScan = std::size_t{1} << 25;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), IsBlank); }

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The container markers ("> ", "- ", "1. ") that begin a line, and the rest.
struct Opening {
  std::size_t markers = 0;
  std::string_view rest;
};
Opening Containers(std::string_view line) {
  Opening opening;
  std::size_t i = 0;
  const auto spaceOrEnd = [&](std::size_t at) {
    return at >= line.size() || line[at] == ' ' || line[at] == '\t';
  };
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '>') {
      ++i;
    } else if ((line[i] == '-' || line[i] == '+' || line[i] == '*') && spaceOrEnd(i + 1)) {
      ++i;
    } else {
      std::size_t digits = i;
      while (digits < line.size() && digits - i < 9 && IsDigit(line[digits])) ++digits;
      if (digits == i || digits >= line.size() || (line[digits] != '.' && line[digits] != ')') ||
          !spaceOrEnd(digits + 1)) {
        break;
      }
      i = digits + 1;
    }
    ++opening.markers;
  }
  opening.rest = line.substr(i);
  return opening;
}

// A line that could be a table's delimiter row ("|---|:-:|").
bool MayBeDelimiterRow(std::string_view rest) {
  if (rest.find('-') == std::string_view::npos) return false;
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    return c == '|' || c == '-' || c == ':' || c == ' ' || c == '\t' || c == '\r';
  });
}

std::size_t Pipes(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '|'));
}

// The cells of a row at most: one more than the pipes between them (outer
// pipes apart; an escaped "\|" counts too).
std::size_t Cells(std::string_view line) {
  std::size_t inner = Pipes(line);
  const std::size_t first = line.find_first_not_of(" \t\r");
  const std::size_t last = line.find_last_not_of(" \t\r");
  if (first == std::string_view::npos) return 1;
  if (line[first] == '|' && inner > 0) --inner;
  if (line[last] == '|' && last != first && inner > 0) --inner;
  return inner + 1;
}

// A table runs from its header line to the next blank line (or sooner);
// cmark-gfm splits each of its rows in time that grows with the square of
// the row's cells, and pads a short row to the header's width.
error::Expected<void> CheckTables(const std::vector<std::string_view>& lines) {
  std::size_t cells = 0;
  std::size_t columns = 0;  // of the table being read, 0 outside one
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (IsBlankLine(line)) {
      columns = 0;
      continue;
    }
    const std::size_t rowCells = Cells(Containers(line).rest);
    if (columns == 0) {
      if (i == 0 || IsBlankLine(lines[i - 1]) || !MayBeDelimiterRow(Containers(line).rest)) continue;
      const std::size_t headerCells = Cells(Containers(lines[i - 1]).rest);
      if (headerCells > kMaxTableColumns) return std::unexpected(ErrTooComplex);
      // The header row needs as many cells as the delimiter row.
      columns = std::min(rowCells, headerCells);
      cells += columns;  // the header row
    }
    if (rowCells > kMaxTableColumns) return std::unexpected(ErrTooComplex);
    cells += columns;
    if (cells > kMaxTableCells) return std::unexpected(ErrTooComplex);
  }
  return {};
}

// Each "www." starts a scan to the end of its word, which the autolinker
// does again for the next "www." of the same word.
error::Expected<void> CheckWwwScans(std::string_view text) {
  std::size_t scan = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    std::size_t www = 0;
    while (i < text.size() && !IsBlank(text[i])) {
      if ((text[i] == 'w' || text[i] == 'W') && i + 4 <= text.size() &&
          (text[i + 1] == 'w' || text[i + 1] == 'W') && (text[i + 2] == 'w' || text[i + 2] == 'W') &&
          text[i + 3] == '.') {
        ++www;
      }
      ++i;
    }
    // Both counts are at most 1 MiB, so the product does not overflow.
    scan += www * (i - start);
    if (scan > kMaxWwwScan) return std::unexpected(ErrTooComplex);
  }
  return {};
}

// Whether a link reference definition may begin at `open` (a "[" that
// begins a line): its label, at most 999 bytes without brackets, is closed by
// "]:". A footnote's "[^label]:" (no blanks in the label) defines none.
bool MayDefineReference(std::string_view text, std::size_t open) {
  constexpr std::size_t kLongestLabel = 999;
  const std::size_t stop = std::min(text.size(), open + 1 + kLongestLabel + 1);
  bool blank = false;
  for (std::size_t i = open + 1; i < stop; ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      return false;
    } else if (c == ']') {
      const bool footnote = text[open + 1] == '^' && !blank;
      return i + 1 < text.size() && text[i + 1] == ':' && !footnote;
    } else if (IsBlank(c)) {
      blank = true;
    }
  }
  return false;
}

// A link reference definition ("[label]: /url 'title'") begins a line of a
// paragraph and ends with the paragraph at the latest; every "]" may be a
// use of one, and each use copies its address and title.
error::Expected<void> CheckReferenceCopies(const std::vector<std::string_view>& lines,
                                           std::string_view text) {
  std::size_t longest = 0;  // the most bytes a definition could span
  std::size_t span = 0;     // from the current line to the paragraph's end
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (IsBlankLine(lines[i])) {
      span = 0;
      continue;
    }
    span += lines[i].size() + 1;
    const std::string_view rest = Containers(lines[i]).rest;
    if (rest.starts_with('[') &&
        MayDefineReference(text, static_cast<std::size_t>(rest.data() - text.data()))) {
      longest = std::max(longest, span);
    }
  }
  const auto uses = static_cast<std::size_t>(std::count(text.begin(), text.end(), ']'));
  if (uses * longest > kMaxReferenceBytes) return std::unexpected(ErrTooComplex);
  return {};
}

}  // namespace

error::Expected<void> CheckLimits(std::string_view text) {
  if (text.size() > kMaxBytes) return std::unexpected(ErrTooLarge);
  const std::vector<std::string_view> lines = Lines(text);
  for (std::string_view line : lines) {
    // Every later line of the paragraph passes by all of its containers
    // again, even lazily continued without their markers.
    if (Containers(line).markers > kMaxNesting) return std::unexpected(ErrTooComplex);
  }
  ERROR_TRY(CheckTables(lines));
  ERROR_TRY(CheckWwwScans(text));
  ERROR_TRY(CheckReferenceCopies(lines, text));
  return {};
}

}  // namespace markdown::detail
