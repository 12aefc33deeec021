#include "lib/tmpl/escape_url.h"

#include "lib/tmpl/ascii.h"

namespace tmpl {
namespace {

using ascii::EqualFold;
using ascii::IsAlnum;
using ascii::IsHex;
using ascii::IsSpace;

void PercentEncode(unsigned char c, std::string& out, const char* digits) {
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

void ProcessUrl(std::string_view s, bool normalize, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      // Reserved characters keep their meaning when normalising. Quotes and
      // parentheses are always encoded so the result fits in quoted
      // attributes and CSS url(...).
      case '!':
      case '#':
      case '$':
      case '&':
      case '*':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '=':
      case '?':
      case '@':
      case '[':
      case ']':
        if (normalize) {
          out += c;
          continue;
        }
        break;
      case '-':
      case '.':
      case '_':
      case '~':
        out += c;
        continue;
      case '%':
        if (normalize && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
          out += c;
          continue;
        }
        break;
      default:
        if (IsAlnum(c)) {
          out += c;
          continue;
        }
    }
    PercentEncode(static_cast<unsigned char>(c), out, "0123456789abcdef");
  }
}

void FilterSrcsetElement(std::string_view s, std::string& out) {
  std::size_t start = 0;
  while (start < s.size() && IsSpace(s[start])) ++start;
  std::size_t end = start;
  while (end < s.size() && !IsSpace(s[end])) ++end;
  std::string_view url = s.substr(start, end - start);
  if (IsSafeUrl(url)) {
    bool metadata_ok = true;  // the width or density after the URL
    for (std::size_t i = end; i < s.size(); ++i) {
      if (!IsSpace(s[i]) && !IsAlnum(s[i])) metadata_ok = false;
    }
    if (metadata_ok) {
      out.append(s.substr(0, start));
      ProcessUrl(url, true, out);
      out.append(s.substr(end));
      return;
    }
  }
  out.append(kBlockedUrl);
}

}  // namespace

bool IsSafeUrl(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;  // a colon in the path, not a scheme
  return EqualFold(scheme, "http") || EqualFold(scheme, "https") || EqualFold(scheme, "mailto");
}

void FilterUrl(std::string_view s, std::string& out) { out.append(IsSafeUrl(s) ? s : kBlockedUrl); }

void NormalizeUrl(std::string_view s, std::string& out) { ProcessUrl(s, true, out); }

void EscapeUrlPart(std::string_view s, std::string& out) { ProcessUrl(s, false, out); }

void FilterSrcset(std::string_view s, std::string& out) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ',') {
      FilterSrcsetElement(s.substr(written, i - written), out);
      out += ',';
      written = i + 1;
    }
  }
  FilterSrcsetElement(s.substr(written), out);
}

void QueryEscape(std::string_view s, std::string& out) {
  for (char c : s) {
    if (IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      PercentEncode(static_cast<unsigned char>(c), out, "0123456789ABCDEF");
    }
  }
}

}  // namespace tmpl
