#include "lib/smtp/subject.h"

#include <algorithm>

#include "lib/base64/base64.h"

namespace smtp {
namespace {

// "Subject: " and "=?UTF-8?B?" plus "?=" around 56 base64 characters make
// 77: a first line within 78, and every folded one too.
constexpr std::size_t kBytesPerWord = 42;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line of `text` that starts at `from`, without its line end.
std::string_view LineAt(std::string_view text, std::size_t from) {
  std::string_view line = text.substr(from, text.find('\n', from) - from);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Where the line starting at `from` ends, its line end included.
std::size_t NextLine(std::string_view text, std::size_t from) {
  const std::size_t lf = text.find('\n', from);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// The encoded words of `value`, the first after "Subject: ", each further
// one on a folded line of its own.
std::string EncodedWords(std::string_view value) {
  std::string out;
  while (!value.empty()) {
    std::size_t take = std::min(kBytesPerWord, value.size());
    // Never split a character: step back over continuation bytes, unless
    // the word would be left empty (bytes that are no UTF-8 at all).
    std::size_t whole = take;
    while (whole > 0 && whole < value.size() && (static_cast<unsigned char>(value[whole]) & 0xC0) == 0x80)
      --whole;
    if (whole > 0) take = whole;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64::Encode(value.substr(0, take)) + "?=";
    value.remove_prefix(take);
  }
  return out;
}

}  // namespace

std::string WithEncodedSubject(std::string_view message) {
  constexpr std::string_view kName = "Subject:";
  for (std::size_t at = 0; at < message.size(); at = NextLine(message, at)) {
    const std::string_view line = LineAt(message, at);
    if (line.empty()) break;  // the end of the header
    if (!StartsWithIgnoreCase(line, kName)) continue;

    // The field with its folded lines, unfolded.
    std::string value(line.substr(kName.size()));
    std::size_t end = NextLine(message, at);
    while (end < message.size() && IsBlank(message[end])) {
      value += LineAt(message, end);
      end = NextLine(message, end);
    }
    const auto first = std::find_if_not(value.begin(), value.end(), IsBlank);
    const auto last = std::find_if_not(value.rbegin(), value.rend(), IsBlank).base();
    const std::string_view subject =
        first < last ? std::string_view(&*first, last - first) : std::string_view();
    if (std::all_of(subject.begin(), subject.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return std::string(message);

    // The field's own line end stays as it was.
    const std::size_t line_end = at + line.size();
    const std::string_view ending = message.substr(line_end, NextLine(message, at) - line_end);
    std::string out(message.substr(0, at));
    out += "Subject: " + EncodedWords(subject);
    out += ending;
    out += message.substr(end);
    return out;
  }
  return std::string(message);
}

}  // namespace smtp
