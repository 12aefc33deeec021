#include "lib/smtp/data.h"

namespace smtp {

std::string EncodeData(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 32 + 5);
  bool lineStart = true;
  char previous = '\0';
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    lineStart = c == '\n';
    previous = c;
  }
  if (!lineStart || message.empty()) {
    // A message ending in a bare CR only lacks its LF.
    out += previous == '\r' ? "\n" : "\r\n";
  }
  out += ".\r\n";
  return out;
}

}  // namespace smtp
