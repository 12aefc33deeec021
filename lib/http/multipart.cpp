// A small "multipart/form-data" reader: the named non-file parts of a body
// held in memory.

#include "lib/http/detail/media_type.h"
#include "lib/http/form.h"
#include "lib/text/ascii.h"

namespace http {

namespace {

error::Expected<FormValues> Malformed(std::string_view why) {
  return error::Fail("multipart: " + std::string(why));
}

// After a delimiter: "--" (the last one) or blanks then CRLF (another part).
// Returns the position after it, or npos when `at` is not a real delimiter end.
std::size_t AfterDelimiter(std::string_view body, std::size_t at, bool& last) {
  last = body.substr(at, 2) == "--";
  if (last) return at + 2;
  while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
  if (body.substr(at, 2) != "\r\n") return std::string_view::npos;
  return at + 2;
}

// The next "\r\n--boundary" from `from` that really ends the part.
std::size_t FindClosingDelimiter(std::string_view body, std::size_t from, std::string_view delimiter) {
  const std::string marker = "\r\n" + std::string(delimiter);
  while (true) {
    std::size_t at = body.find(marker, from);
    if (at == std::string_view::npos) return at;
    bool last = false;
    if (AfterDelimiter(body, at + marker.size(), last) != std::string_view::npos) return at;
    from = at + 1;
  }
}

}  // namespace

error::Expected<FormValues> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty() || boundary.size() > 70) return Malformed("missing or invalid boundary");
  const std::string delimiter = "--" + std::string(boundary);

  std::size_t pos;
  if (body.starts_with(delimiter)) {
    pos = 0;
  } else {
    pos = FindClosingDelimiter(body, 0, delimiter);
    if (pos == std::string_view::npos) return Malformed("no boundary in body");
    pos += 2;
  }

  FormValues values;
  while (true) {
    bool last = false;
    pos = AfterDelimiter(body, pos + delimiter.size(), last);
    if (pos == std::string_view::npos) return Malformed("bad boundary line");
    if (last) return values;

    // Part headers, up to an empty line.
    std::string disposition;
    while (true) {
      std::size_t eol = body.find("\r\n", pos);
      if (eol == std::string_view::npos) return Malformed("unexpected end of part headers");
      std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return Malformed("malformed part header");
      if (text::EqualsIgnoreCase(line.substr(0, colon), "Content-Disposition")) {
        disposition = std::string(line.substr(colon + 1));
      }
    }

    // The part ends at the next delimiter; one right after the headers
    // (without its own line break) closes an empty part.
    std::size_t next;
    std::string_view content;
    bool last_unused = false;
    if (body.substr(pos).starts_with(delimiter) &&
        AfterDelimiter(body, pos + delimiter.size(), last_unused) != std::string_view::npos) {
      next = pos;
    } else {
      std::size_t end = FindClosingDelimiter(body, pos, delimiter);
      if (end == std::string_view::npos) return Malformed("unexpected end of body");
      content = body.substr(pos, end - pos);
      next = end + 2;
    }

    bool has_name = false;
    std::string name = detail::MediaTypeParam(disposition, "name", &has_name);
    std::string filename = detail::MediaTypeParam(disposition, "filename");
    bool has_extended_filename = false;
    detail::MediaTypeParam(disposition, "filename*", &has_extended_filename);
    const bool is_file = !filename.empty() || has_extended_filename;
    if (detail::MediaTypeOf(disposition) == "form-data" && has_name && !name.empty() && !is_file) {
      values.emplace_back(std::move(name), std::string(content));
    }
    pos = next;
  }
}

}  // namespace http
