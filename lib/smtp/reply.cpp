/*
 * Reads the code and text out of one server reply line, and words an unexpected reply as an error.
 */
#include "lib/smtp/reply.h"

#include <cstdio>

namespace smtp {

std::optional<ReplyLine> ParseReplyLine(std::string_view line) {
  if (line.size() < 3) return std::nullopt;
  int code = 0;
  for (char c : line.substr(0, 3)) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  if (code < 100) return std::nullopt;
  if (line.size() == 3) return ReplyLine{code, false, {}};
  if (line[3] != ' ' && line[3] != '-') return std::nullopt;
  // The text is a view into `line`, so the caller's buffer must outlive the result.
  return ReplyLine{code, line[3] == '-', line.substr(4)};
}

error::Error UnexpectedReply(const Reply& reply) {
  char code[8];
  std::snprintf(code, sizeof code, "%03d ", reply.code);
  return error::Error(code + reply.text);
}

}  // namespace smtp
