#include "lib/validate/formats.h"

#include <boost/url/parse.hpp>

#include "lib/validate/utf8.h"

namespace validate {
namespace {

// Unicode's White_Space property.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// C0 controls, DEL and C1 controls.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters HTML forms allow in an address's local part besides letters and digits.
bool IsLocalPartChar(char c) {
  constexpr std::string_view kSpecial = ".!#$%&'*+/=?^_`{|}~-";
  return IsAsciiAlnum(c) || kSpecial.find(c) != std::string_view::npos;
}

// One host label: 1 to 63 letters, digits or "-", neither first nor last "-".
bool IsHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!IsAsciiAlnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace

bool IsURI(std::string_view text) {
  // Browsers never send the fragment, so it takes no part in the check.
  text = text.substr(0, text.find('#'));
  if (text.empty()) return false;
  const boost::urls::string_view target(text.data(), text.size());
  if (text.front() == '/') return boost::urls::parse_origin_form(target).has_value();
  return boost::urls::parse_absolute_uri(target).has_value();
}

bool IsURL(std::string_view text) {
  const auto url = boost::urls::parse_uri(boost::urls::string_view(text.data(), text.size()));
  if (!url) return false;
  if (url->has_authority()) return !url->encoded_host().empty();
  return !url->encoded_path().empty();
}

bool IsWebAddress(std::string_view text) {
  if (text.starts_with('/')) return !text.starts_with("//") && IsURI(text);
  const auto url = boost::urls::parse_uri(boost::urls::string_view(text.data(), text.size()));
  if (!url) return false;
  const boost::urls::scheme scheme = url->scheme_id();
  return (scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https) &&
         url->has_authority() && !url->encoded_host().empty();
}

bool IsEmail(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : text.substr(0, at)) {
    if (!IsLocalPartChar(c)) return false;
  }
  std::string_view host = text.substr(at + 1);
  while (true) {
    const std::size_t dot = host.find('.');
    if (!IsHostLabel(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

bool IsNotBlank(std::string_view text) {
  const std::optional<std::u32string> decoded = DecodeUTF8(text);
  if (!decoded) return !text.empty();  // bytes that are no characters are not blanks
  for (const char32_t c : *decoded) {
    if (!IsWhiteSpace(c)) return true;
  }
  return false;
}

bool IsSlug(std::string_view text) {
  if (text == "." || text == "..") return false;  // clients resolve dot segments away
  const std::optional<std::u32string> decoded = DecodeUTF8(text);
  if (!decoded) return false;
  for (const char32_t c : *decoded) {
    if (IsWhiteSpace(c) || IsControl(c) || c == U'/' || c == U'?' || c == U'#') return false;
  }
  return true;
}

}  // namespace validate
