#include "lib/tmpl/escape_url.h"

#include <array>
#include <cstring>

#include "lib/tmpl/ascii.h"
#include "lib/tmpl/scan.h"

namespace tmpl {
namespace {

using ascii::EqualFold;
using ascii::IsAlnum;
using ascii::IsHex;
using ascii::IsSpace;

// Bytes the normaliser encodes (and "%", kept when it starts an escape):
// everything but the unreserved and reserved characters. Quotes and
// parentheses are always encoded so the result fits in quoted attributes
// and CSS url(...).
constexpr scan::ByteSet<7, 4> kNormalizeSet{{'"', '%', '<', '>', '\\', '^', '`'},
                                            {{{0x00, 0x20}, {0x27, 0x29}, {0x7B, 0x7D}, {0x7F, 0xFF}}}};
// Bytes a URL part encodes: everything but letters, digits and "-._~".
constexpr scan::ByteSet<2, 5> kPartSet{
    {'/', '`'}, {{{0x00, 0x2C}, {0x3A, 0x40}, {0x5B, 0x5E}, {0x7B, 0x7D}, {0x7F, 0xFF}}}};

constexpr bool Unreserved(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
constexpr bool SetsMatch() {
  for (int c = 0; c < 256; ++c) {
    bool reserved = std::string_view("!#$&*+,/:;=?@[]").find(static_cast<char>(c)) != std::string_view::npos;
    auto b = static_cast<unsigned char>(c);
    if (kNormalizeSet.Contains(b) != (c == '%' || !(Unreserved(c) || reserved))) return false;
    if (kPartSet.Contains(b) != !Unreserved(c)) return false;
  }
  return true;
}
static_assert(SetsMatch());

// "%XX" for every byte, padded to four so each is one four-byte copy.
using PercentTable = std::array<std::array<char, 4>, 256>;
constexpr PercentTable MakePercent(const char* digits) {
  PercentTable t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = {'%', digits[c >> 4], digits[c & 15], 0};
  return t;
}
constexpr PercentTable kLowerPercent = MakePercent("0123456789abcdef");
constexpr PercentTable kUpperPercent = MakePercent("0123456789ABCDEF");

// Encodes from `from` on while the bytes are in the set being encoded (a
// blank as "+" when `plus`), writing straight into `out`; returns where it
// stopped.
template <const auto& set, bool kNormalize>
std::size_t EncodeRun(std::string_view s, std::size_t from, const PercentTable& percent, bool plus,
                      std::string& out) {
  std::size_t to = from;
  while (to < s.size() && scan::InSet<set>(static_cast<unsigned char>(s[to]))) {
    if (kNormalize && s[to] == '%' && to + 2 < s.size() && IsHex(s[to + 1]) && IsHex(s[to + 2])) break;
    ++to;
  }
  std::size_t start = out.size();
  // One spare byte: each escape is copied as four and the next overwrites the pad.
  out.resize_and_overwrite(start + 3 * (to - from) + 1, [&](char* base, std::size_t) noexcept {
    char* d = base + start;
    for (std::size_t i = from; i < to; ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (plus && c == ' ') {
        *d++ = '+';
        continue;
      }
      std::memcpy(d, percent[c].data(), 4);
      d += 3;
    }
    return static_cast<std::size_t>(d - base);
  });
  return to;
}

template <const auto& set, bool kNormalize>
void Encode(std::string_view s, const PercentTable& percent, bool plus, std::string& out) {
  std::size_t written = 0;
  std::size_t i = scan::Find<set>(s, 0);
  while (i < s.size()) {
    if (kNormalize && s[i] == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      i = scan::Find<set>(s, i + 1);  // a valid escape stays as it is
      continue;
    }
    out.append(s.data() + written, i - written);
    written = EncodeRun<set, kNormalize>(s, i, percent, plus, out);
    i = scan::Find<set>(s, written);
  }
  out.append(s.data() + written, s.size() - written);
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
      NormalizeUrl(url, out);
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

void NormalizeUrl(std::string_view s, std::string& out) {
  Encode<kNormalizeSet, true>(s, kLowerPercent, false, out);
}

void EscapeUrlPart(std::string_view s, std::string& out) {
  Encode<kPartSet, false>(s, kLowerPercent, false, out);
}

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
  Encode<kPartSet, false>(s, kUpperPercent, true, out);
}

}  // namespace tmpl
