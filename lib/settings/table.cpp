#include "lib/settings/record.h"

namespace settings {
namespace {

// A cell's text: a "|" would end the cell and a line feed the row.
std::string Cell(std::string_view text) {
  std::string cell;
  for (const char c : text) {
    if (c == '|') {
      cell += "\\|";
    } else if (c == '\n' || c == '\r') {
      cell += ' ';
    } else {
      cell += c;
    }
  }
  return cell;
}

}  // namespace

std::string MarkdownTable(const std::vector<Row>& rows) {
  std::string table = "| Key | Accepts | Default | Meaning |\n|---|---|---|---|\n";
  for (const Row& row : rows) {
    table += "| `" + Cell(row.key) + "` | " + Cell(row.accepts) + " | " +
             (row.fallback.empty() ? std::string("empty") : Cell(row.fallback)) + " | " + Cell(row.help) +
             " |\n";
  }
  return table;
}

}  // namespace settings
