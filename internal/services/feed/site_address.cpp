#include "internal/services/feed/site_address.h"

#include "internal/services/site/site.h"
#include "lib/text/ascii.h"
#include "lib/text/trim.h"

namespace feed {
namespace {

// Characters a URL carries only escaped, or that would end an attribute or a
// robots.txt line; "?" and "#" would swallow the paths appended after it.
bool Disallowed(unsigned char c) {
  // The upper bound also catches every byte of a non-ASCII UTF-8 character.
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '?':
    case '#':
      return true;
    default:
      return false;
  }
}

}  // namespace

error::Expected<std::string> SiteAddress(std::string_view setting) {
  std::string_view address = text::TrimSpace(setting);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  if (address.empty()) return "https://" + std::string(site::DomainName);

  const auto fail = [&](std::string_view why) {
    return error::Fail("SITE_URL \"" + std::string(setting) + "\": " + std::string(why));
  };
  std::string scheme;
  if (const auto colon = address.find("://"); colon != std::string_view::npos)
    scheme = text::AsciiLower(address.substr(0, colon));
  // Must precede the cut below, which relies on "://" being there: for "https" the rest starts at
  // index 5 + 3 = 8.
  if (scheme != "http" && scheme != "https") return fail("must begin with http:// or https://");
  const std::string_view rest = address.substr(scheme.size() + 3);
  if (rest.empty() || rest.front() == '/') return fail("names no host");
  for (const char c : rest)
    if (Disallowed(static_cast<unsigned char>(c)))
      return fail(
          "may hold only printable ASCII without blanks, quotes, <, >, ? or # (write a non-ASCII "
          "host in its xn-- form)");
  return scheme + "://" + std::string(rest);
}

}  // namespace feed
