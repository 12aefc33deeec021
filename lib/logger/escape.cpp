/*
 * Escapes text for one log line; OneLine and Quoted share Append, which escapes quotes and
 * backslashes only for Quoted.
 */
#include "lib/logger/escape.h"

namespace logger {
namespace {

void Append(std::string& out, std::string_view text, bool escape_quotes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : text) {
    // As a signed char, UTF-8 bytes would be negative and pass for control bytes.
    const auto byte = static_cast<unsigned char>(ch);
    if (escape_quotes && (ch == '"' || ch == '\\')) {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      // High digit first: a tab (0x09) becomes "\x09".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += ch;
    }
  }
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Append(out, text, false);
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  Append(out, text, true);
  out += '"';
  return out;
}

}  // namespace logger
