/*
 * Turns a Response into the bytes sent to an HTTP/1.x client. SerializeHead writes the status line
 * and headers, and SerializeResponse calls it first, then appends the body from memory or from a
 * file. Both ask StatusHasNoBody, so the head and the body agree on whether there is content.
 */
#include "lib/http/detail/response_writer.h"

#include <algorithm>

#include "lib/http/detail/http_date.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace http::detail {

namespace {
// Names the head writer settles itself; copies set by a handler or among the defaults are skipped,
// so none appears twice or contradicts the framing.
bool FrameworkHeader(std::string_view name) {
  return text::EqualsIgnoreCase(name, "Date") || text::EqualsIgnoreCase(name, "Content-Length") ||
         text::EqualsIgnoreCase(name, "Connection") || text::EqualsIgnoreCase(name, "Transfer-Encoding") ||
         text::EqualsIgnoreCase(name, "Content-Type");
}
// Handler-set names and values may come from outside input: a line break
// there would start a header of the client's choosing.
void AppendSafe(std::string& out, std::string_view text) {
  // One space per replaced character: "a\r\nb" becomes "a", two spaces, "b", all on one header
  // line.
  for (char c : text) out.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
}
}  // namespace

bool StatusHasNoBody(int code) {
  return (code >= 100 && code < 200) || code == status::kNoContent || code == status::kNotModified;
}

std::string SerializeHead(const Response& response, unsigned request_version, bool close) {
  std::string out;
  out.reserve(256);
  std::string_view reason = StatusText(response.status);
  out.append("HTTP/1.1 ").append(std::to_string(response.status)).append(" ");
  out.append(reason.empty() ? std::string_view("Unknown Status Code") : reason).append("\r\n");
  out.append("Date: ").append(CurrentHttpDate()).append("\r\n");
  if (!StatusHasNoBody(response.status)) {
    std::string_view type = FindHeader(response.headers, "Content-Type");
    out.append("Content-Type: ");
    AppendSafe(out, type.empty() ? "text/plain; charset=utf-8" : type);
    out.append("\r\n");
    // Written even when omit_body is set, so a HEAD answer still tells the body's length.
    out.append("Content-Length: ").append(std::to_string(response.BodySize())).append("\r\n");
  }
  auto append = [&out](const Header& h) {
    AppendSafe(out, h.name);
    out.append(": ");
    AppendSafe(out, h.value);
    out.append("\r\n");
  };
  for (const Header& h : response.headers) {
    if (!FrameworkHeader(h.name)) append(h);
  }
  if (response.default_headers != nullptr) {
    for (const Header& h : *response.default_headers) {
      // The handler's own header wins over a default of the same name, whatever the case of
      // either.
      const bool set = std::any_of(response.headers.begin(), response.headers.end(), [&h](const Header& own) {
        return text::EqualsIgnoreCase(own.name, h.name);
      });
      if (!set && !FrameworkHeader(h.name)) append(h);
    }
  }
  // Versions compare as 10 for HTTP/1.0 and 11 for HTTP/1.1, where staying open is already the
  // default and needs no header.
  if (close) {
    out.append("Connection: close\r\n");
  } else if (request_version < 11) {
    out.append("Connection: keep-alive\r\n");
  }
  out.append("\r\n");
  return out;
}

std::string SerializeResponse(const Response& response, unsigned request_version, bool close) {
  std::string out = SerializeHead(response, request_version, close);
  if (response.omit_body || StatusHasNoBody(response.status)) return out;
  if (!response.file) return out.append(response.MemoryBody());
  if (const std::string* contents = response.file->Contents()) return out.append(*contents);
  std::uint64_t size = response.file->Size();
  std::size_t head = out.size();
  out.resize(head + size);
  std::uint64_t done = 0;
  // Read may return fewer bytes than asked, so each round continues at offset `done`; zero or a
  // negative result ends the loop.
  while (done < size) {
    long n = response.file->Read(done, out.data() + head + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  // Cuts off the zero bytes that resize put in and no read filled.
  out.resize(head + done);
  return out;
}

}  // namespace http::detail
