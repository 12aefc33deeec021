#pragma once

// Checks the request line and header block of one request before the parser
// sees it, so that a request is framed one way only (no smuggling through a
// proxy that reads it another way): bare LF line ends, obs-fold, a
// Transfer-Encoding that does not end in chunked, differing Content-Lengths
// and a missing, repeated or malformed Host (not one host with an optional
// port: blanks, control characters, a list) are refused. The block handed on has one
// Content-Length or one "Transfer-Encoding: chunked" at most.

#include <cstddef>
#include <string>
#include <string_view>

namespace http::detail {

struct RequestHead {
  enum class State { kNeedMore, kReady, kFailed };
  State state = State::kNeedMore;
  int failure_status = 0;    // kFailed: 400, 431 or 501
  std::size_t size = 0;      // kReady: bytes of the input the block takes, blank line included
  std::string block;         // kReady: the block to hand to the parser
  bool close_after = false;  // kReady: Content-Length was sent beside Transfer-Encoding
};

// `data` starts at a request line; the block must end within `limit` bytes.
RequestHead CheckRequestHead(std::string_view data, std::size_t limit);

}  // namespace http::detail
