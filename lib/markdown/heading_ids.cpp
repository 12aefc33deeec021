/*
 * Turns heading texts into ids, unique within one HeadingIds. Slug lowercases the letters, marks
 * and numbers it keeps and joins words with single hyphens; Next adds a number when that slug is
 * already used.
 */
#include "lib/markdown/detail/heading_ids.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

namespace markdown::detail {
namespace {

// Bounds the slug alone: the "h-" prefix and the number suffix come on top.
constexpr std::size_t kMaxIdBytes = 100;

// Letters, marks and numbers of every script.
bool IsKept(UChar32 c) {
  return c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool IsSeparator(UChar32 c) { return c == '-' || u_isUWhiteSpace(c); }

}  // namespace

std::string Slug(std::string_view text) {
  std::string slug;
  bool separate = false;  // a blank or hyphen came since the last letter
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) continue;  // not UTF-8
    if (IsSeparator(c)) {
      separate = true;
      continue;
    }
    if (!IsKept(c)) continue;
    char encoded[U8_MAX_LENGTH];
    std::int32_t size = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(encoded), size, U8_MAX_LENGTH, u_tolower(c), failed);
    if (failed) continue;
    // The hyphen waits for the next kept character, so " A - B " gives "a-b", with none at either
    // end.
    const std::size_t hyphen = separate && !slug.empty() ? 1 : 0;
    // Stops before a character that would not fit whole, so UTF-8 is never cut.
    if (slug.size() + hyphen + static_cast<std::size_t>(size) > kMaxIdBytes) break;
    if (hyphen) slug += '-';
    slug.append(encoded, static_cast<std::size_t>(size));
    separate = false;
  }
  if (slug.empty()) return "section";
  // Footnotes name their own elements "fn-LABEL" and "fnref-LABEL".
  if (slug.starts_with("fn-") || slug.starts_with("fnref-")) slug.insert(0, "h-");
  return slug;
}

std::string HeadingIds::Next(std::string_view text) {
  const std::string slug = Slug(text);
  std::string id = slug;
  if (used_.contains(id)) {
    // A suffixed id may already be some heading's own slug, hence the loop: "Setup", "Setup 1",
    // "Setup" give "setup", "setup-1", "setup-2".
    std::size_t& suffix = lastSuffix_[slug];
    do {
      id = slug + "-" + std::to_string(++suffix);
    } while (used_.contains(id));
  }
  used_.insert(id);
  return id;
}

}  // namespace markdown::detail
