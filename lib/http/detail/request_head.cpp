/*
 * Finds the end of a request's header block and rebuilds the block in one unambiguous form. A
 * first pass looks for the blank line and checks the line ends; a second copies the lines over,
 * holding back the length and transfer-coding fields. Those are judged together once the whole
 * block has been seen, and at most one framing field is written at the end. The function keeps no
 * state between calls, so a caller with an incomplete block calls again with the same bytes and
 * more.
 */
#include "lib/http/detail/request_head.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace http::detail {

namespace {

RequestHead Failed(int status) {
  RequestHead head;
  head.state = RequestHead::State::kFailed;
  head.failure_status = status;
  return head;
}

// "HTTP/1.1" gives 11; anything else 0 (the parser refuses it later).
unsigned VersionOf(std::string_view request_line) {
  // The version is what follows the last space, so spaces inside the target do not matter here:
  // "GET / HTTP/1.0" gives 10.
  std::size_t space = request_line.rfind(' ');
  std::string_view v = space == std::string_view::npos ? "" : request_line.substr(space + 1);
  if (v.size() != 8 || !v.starts_with("HTTP/") || v[6] != '.') return 0;
  if (v[5] < '0' || v[5] > '9' || v[7] < '0' || v[7] > '9') return 0;
  return static_cast<unsigned>((v[5] - '0') * 10 + (v[7] - '0'));
}

// A Content-Length value without leading zeros, or empty when it is no number.
std::string CanonicalLength(std::string_view digits) {
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Eighteen digits fit in a 64-bit integer whatever they are. A longer number comes back empty,
  // which the caller treats like a malformed one.
  return digits.size() > 18 ? std::string() : std::string(digits);
}

bool IsHexDigit(char c) { return text::HexDigit(c) >= 0; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsUnreserved(char c) { return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// A comma, though a sub-delim, is left out: "a,b" reads as a list of two hosts.
bool IsSubDelimButComma(char c) { return std::string_view("!$&'()*+;=").find(c) != std::string_view::npos; }

// reg-name or IPv4address: unreserved, pct-encoded and sub-delims.
bool IsRegName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '%') {
      // Both hex digits must lie inside the name, so a "%" or "%4" at its end is refused before
      // anything past the end is read.
      if (i + 2 >= name.size() || !IsHexDigit(name[i + 1]) || !IsHexDigit(name[i + 2])) return false;
      i += 2;
    } else if (!IsUnreserved(c) && !IsSubDelimButComma(c)) {
      return false;
    }
  }
  return true;
}

// The inside of "[...]": an IPv6 address or IPvFuture ("v1.x").
bool IsIpLiteral(std::string_view literal) {
  if (!literal.empty() && (literal.front() == 'v' || literal.front() == 'V')) {
    const std::size_t dot = literal.find('.');
    // At least one hex digit must stand between the "v" and the dot, and at least one character
    // after it. In "v1.x" the dot is at 2, the lowest index allowed.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == literal.size()) return false;
    if (!std::all_of(literal.begin() + 1, literal.begin() + dot, IsHexDigit)) return false;
    return std::all_of(literal.begin() + dot + 1, literal.end(),
                       [](char c) { return IsUnreserved(c) || IsSubDelimButComma(c) || c == ':'; });
  }
  // 45 characters is the longest text form of an IPv6 address, the one with an IPv4 tail.
  if (literal.empty() || literal.size() > 45) return false;
  // inet_pton wants a terminated string, which a view into the request is not.
  const std::string address(literal);
  in6_addr parsed{};
  return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// A Host value is one uri-host with an optional port, or nothing at all (a
// request whose target names no authority): no blanks, no control
// characters, no list.
bool IsHostValue(std::string_view value) {
  if (value.empty()) return true;
  std::string_view port;
  if (value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos || !IsIpLiteral(value.substr(1, close - 1))) return false;
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // An IPv6 address without brackets fails here: "::1" splits into an empty name and the port
    // ":1", which is not made of digits.
    const std::size_t colon = value.find(':');
    if (!IsRegName(value.substr(0, colon))) return false;
    if (colon != std::string_view::npos) port = value.substr(colon + 1);
  }
  // An empty port, as in "host:", passes.
  return port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

RequestHead CheckRequestHead(std::string_view data, std::size_t limit) {
  // Find the blank line that ends the block; every line must end in CRLF.
  std::size_t end = std::string_view::npos;
  const std::size_t scan = std::min(data.size(), limit);
  for (std::size_t i = 0; i < scan; ++i) {
    // A CR that is the last byte so far is no error yet, since its LF may come with the next read.
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] != '\n') return Failed(status::kBadRequest);
    if (data[i] != '\n') continue;
    if (i == 0 || data[i - 1] != '\r') return Failed(status::kBadRequest);
    // The checks above have shown a CR at i - 1, so an LF at i - 2 means an empty line. For "GET /
    // HTTP/1.1" with no fields, the LFs are at 15 and 17 and `end` becomes 18.
    if (i >= 3 && data[i - 2] == '\n') {
      end = i + 1;
      break;
    }
  }
  if (end == std::string_view::npos)
    return data.size() >= limit ? Failed(status::kRequestHeaderFieldsTooLarge) : RequestHead{};

  // Without the final CRLF, each line left still ends in its own, so the searches below succeed
  // and `rest` runs down to empty. No field line is empty either, as the first empty line ended
  // the block; line.front() relies on that.
  std::string_view rest = data.substr(0, end - 2);  // lines, each with its CRLF
  std::size_t eol = rest.find("\r\n");
  std::string_view request_line = rest.substr(0, eol);
  rest.remove_prefix(eol + 2);

  RequestHead head;
  head.block.reserve(end + 32);
  head.block.append(request_line).append("\r\n");
  int hosts = 0;
  std::vector<std::string> codings;
  std::string length;
  bool length_seen = false;
  while (!rest.empty()) {
    eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (line.front() == ' ' || line.front() == '\t') return Failed(status::kBadRequest);  // obs-fold
    std::size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : text::TrimBlanks(line.substr(colon + 1));
    // The field is held back from the block. Repeated values are compared without leading zeros,
    // so 5 and 05 agree and go out as one 5, while 5 and 6 are refused.
    if (colon != std::string_view::npos && text::EqualsIgnoreCase(name, "content-length")) {
      bool bad = false;
      text::ForEachListItem(value, [&](std::string_view item) {
        std::string canonical = CanonicalLength(item);
        if (canonical.empty() || (length_seen && canonical != length)) bad = true;
        length = std::move(canonical);
        length_seen = true;
      });
      if (bad) return Failed(status::kBadRequest);
      continue;
    }
    if (colon != std::string_view::npos && text::EqualsIgnoreCase(name, "transfer-encoding")) {
      text::ForEachListItem(value, [&](std::string_view item) { codings.push_back(text::AsciiLower(item)); });
      continue;
    }
    if (colon != std::string_view::npos && text::EqualsIgnoreCase(name, "host")) {
      if (!IsHostValue(value)) return Failed(status::kBadRequest);
      ++hosts;
    }
    head.block.append(line).append("\r\n");
  }

  const unsigned version = VersionOf(request_line);
  // HTTP/1.0 may leave Host out. An unreadable version counts as 0 and also gets past this test,
  // to be refused by the parser.
  if (hosts > 1 || (version >= 11 && hosts == 0)) return Failed(status::kBadRequest);
  if (!codings.empty()) {
    // Only chunked is understood; it must come last and once. An HTTP/1.0
    // request has no transfer codings to offer.
    if (version < 11 || codings.back() != "chunked") return Failed(status::kBadRequest);
    // "chunked, chunked" is malformed and gets 400, whereas "gzip, chunked" is well formed but not
    // supported and gets 501.
    if (std::count(codings.begin(), codings.end(), "chunked") != 1) return Failed(status::kBadRequest);
    if (codings.size() != 1) return Failed(status::kNotImplemented);
    head.block.append("Transfer-Encoding: chunked\r\n");
    // The length is dropped in favour of chunked, and the flag tells the reader not to reuse the
    // connection.
    head.close_after = length_seen;
  } else if (length_seen) {
    head.block.append("Content-Length: ").append(length).append("\r\n");
  }
  head.block.append("\r\n");
  head.state = RequestHead::State::kReady;
  // This counts the input bytes, not the rebuilt block, whose length can differ.
  head.size = end;
  return head;
}

}  // namespace http::detail
