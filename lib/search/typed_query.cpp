/*
 * Copies the text one decoded character at a time, so the cut at the limit cannot split a
 * multi-byte sequence.
 */
#include "lib/search/typed_query.h"

#include "lib/search/detail/text.h"

namespace search {

std::optional<std::string> TypedQuery(std::string_view typed, std::size_t maxChars) {
  if (!detail::IsValidUtf8(typed)) return std::nullopt;
  std::string query;
  query.reserve(typed.size() < maxChars * 4 ? typed.size() : maxChars * 4);
  std::size_t chars = 0;
  for (std::size_t at = 0; at < typed.size() && chars < maxChars; ++chars) {
    const detail::Decoded d = detail::Decode(typed.substr(at));
    if (detail::IsControl(d.ch))
      query += ' ';
    else
      query.append(typed.substr(at, d.size));
    at += d.size;
  }
  // Trimming follows the cut, so leading blanks use up the limit: two blanks and "ab" with
  // maxChars 3 give "a".
  const std::size_t first = query.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  query.erase(query.find_last_not_of(' ') + 1);
  query.erase(0, first);
  return query;
}

}  // namespace search
