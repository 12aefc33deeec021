#include "lib/http/detail/request_head.h"

#include <algorithm>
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
  return digits.size() > 18 ? std::string() : std::string(digits);
}

}  // namespace

RequestHead CheckRequestHead(std::string_view data, std::size_t limit) {
  // Find the blank line that ends the block; every line must end in CRLF.
  std::size_t end = std::string_view::npos;
  const std::size_t scan = std::min(data.size(), limit);
  for (std::size_t i = 0; i < scan; ++i) {
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] != '\n') return Failed(status::kBadRequest);
    if (data[i] != '\n') continue;
    if (i == 0 || data[i - 1] != '\r') return Failed(status::kBadRequest);
    if (i >= 3 && data[i - 2] == '\n') {
      end = i + 1;
      break;
    }
  }
  if (end == std::string_view::npos)
    return data.size() >= limit ? Failed(status::kRequestHeaderFieldsTooLarge) : RequestHead{};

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
    if (colon != std::string_view::npos && text::EqualsIgnoreCase(name, "host")) ++hosts;
    head.block.append(line).append("\r\n");
  }

  const unsigned version = VersionOf(request_line);
  if (hosts > 1 || (version >= 11 && hosts == 0)) return Failed(status::kBadRequest);
  if (!codings.empty()) {
    // Only chunked is understood; it must come last and once. An HTTP/1.0
    // request has no transfer codings to offer.
    if (version < 11 || codings.back() != "chunked") return Failed(status::kBadRequest);
    if (std::count(codings.begin(), codings.end(), "chunked") != 1) return Failed(status::kBadRequest);
    if (codings.size() != 1) return Failed(status::kNotImplemented);
    head.block.append("Transfer-Encoding: chunked\r\n");
    head.close_after = length_seen;
  } else if (length_seen) {
    head.block.append("Content-Length: ").append(length).append("\r\n");
  }
  head.block.append("\r\n");
  head.state = RequestHead::State::kReady;
  head.size = end;
  return head;
}

}  // namespace http::detail
