#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace smtp {

// Reply is one complete server reply: its code and its text, the lines of
// a multi-line reply joined with "\n".
struct Reply {
  int code = 0;
  std::string text;
};

// ReplyLine is one line of a reply: "250-text" (more lines follow),
// "250 text" or a bare "250" (the last line).
struct ReplyLine {
  int code = 0;
  bool more = false;
  std::string_view text;
};

// Parses one reply line without its line end; nullopt when it does not
// start with a three-digit code followed by " ", "-" or nothing.
std::optional<ReplyLine> ParseReplyLine(std::string_view line);

// The failure for a reply whose code was not the expected one: "%03d %s".
error::Error UnexpectedReply(const Reply& reply);

}  // namespace smtp
