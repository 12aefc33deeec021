/*
 * Picks a content type in two independent ways: from the extension of a file name, through a
 * table, or from the first bytes of the content. The sniffer runs its tests in order and the first
 * match wins: byte-order marks, binary signatures, markup, then a scan for control bytes that
 * separates plain text from binary data. Results are views of string literals, so they stay valid
 * for the life of the program.
 */
#include "lib/http/detail/mime.h"

#include <array>
#include <utility>

#include "lib/text/ascii.h"

namespace http::detail {

namespace {

// The keys carry their dot because the lookup cuts the name at the dot and keeps it. The array
// size has to grow with the table, as surplus entries do not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kByExtension = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".xml", "text/xml; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/x-icon"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".wav", "audio/wav"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".rss", "application/rss+xml"},
    {".atom", "application/atom+xml"},
    {".xhtml", "application/xhtml+xml"},
}};

// substr stops at the end of the data, so input shorter than the signature compares unequal and
// needs no length check.
bool StartsWith(std::string_view data, std::string_view sig) { return data.substr(0, sig.size()) == sig; }

bool IsWhite(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// An HTML tag name at the start of `data` (any case), followed by a blank or ">".
bool HtmlTag(std::string_view data, std::string_view tag) {
  // The extra byte in the length check is the one read as `next` below; a tag that ends exactly at
  // the end of the data does not count.
  if (data.size() < tag.size() + 1 || !text::EqualsIgnoreCase(data.substr(0, tag.size()), tag)) return false;
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

}  // namespace

std::string_view TypeByExtension(std::string_view file_name) {
  std::size_t slash = file_name.rfind('/');
  // The directories go first, so that a dot in one of them is not read as an extension:
  // "v1.2/readme" has none.
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // The last dot decides, so "a.tar.gz" is looked up as ".gz".
  std::string_view ext = file_name.substr(dot);
  for (const auto& [e, type] : kByExtension) {
    if (text::EqualsIgnoreCase(e, ext)) return type;
  }
  return {};
}

std::string_view SniffContentType(std::string_view head) {
  head = head.substr(0, 512);
  // Byte-order marks first, then binary signatures.
  if (StartsWith(head, "\xFE\xFF")) return "text/plain; charset=utf-16be";
  // UTF-16 text is usually full of zero bytes, which the scan at the end would report as binary;
  // the marks have to be tested before it.
  if (StartsWith(head, "\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (StartsWith(head, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
  if (StartsWith(head, "%PDF-")) return "application/pdf";
  if (StartsWith(head, "%!PS-Adobe-")) return "application/postscript";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return "image/gif";
  if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (StartsWith(head, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(head, "BM")) return "image/bmp";
  // The length is given because the signature starts with a zero byte, where a plain C string
  // would end.
  if (StartsWith(head, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  // The four bytes after "RIFF" hold a size that varies, so the format name is compared at offset
  // 8. The length test comes first because substr throws when its start lies past the end.
  if (head.size() >= 14 && StartsWith(head, "RIFF") && head.substr(8, 6) == "WEBPVP") return "image/webp";
  if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WAVE") return "audio/wave";
  if (StartsWith(head, "OggS\x00")) return "application/ogg";
  if (StartsWith(head, "ID3")) return "audio/mpeg";
  if (StartsWith(head, "wOFF")) return "font/woff";
  if (StartsWith(head, "wOF2")) return "font/woff2";
  if (StartsWith(head, std::string_view("\x00\x61\x73\x6D", 4))) return "application/wasm";
  if (StartsWith(head, "PK\x03\x04")) return "application/zip";
  if (StartsWith(head, "\x1F\x8B\x08")) return "application/x-gzip";
  if (StartsWith(head, "Rar!\x1A\x07")) return "application/x-rar-compressed";

  // Markup, after leading blanks.
  std::string_view text = head;
  while (!text.empty() && IsWhite(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  // The order is free although "<B" is a prefix of "<BODY": HtmlTag also checks the byte after the
  // name.
  static constexpr std::string_view kHtmlTags[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (std::string_view tag : kHtmlTags) {
    if (HtmlTag(text, tag)) return "text/html; charset=utf-8";
  }
  if (StartsWith(text, "<?xml")) return "text/xml; charset=utf-8";

  // Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, and so do bytes
  // from 0x80 up, which UTF-8 needs. Empty input has no byte to object to and comes out as plain
  // text.
  for (unsigned char c : head) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace http::detail
