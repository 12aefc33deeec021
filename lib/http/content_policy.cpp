/*
 * Builds the text of a Content-Security-Policy from directives that are parsed, allowed one at a
 * time, merged, or derived from the scripts of a page. Directives stay in the order they were
 * first added, with their names in lower case. Parse, Allow and Merge all go through Get, which
 * finds or creates a directive, and AddSources, which leaves out repeated sources and handles
 * 'none'. AllowScriptsOf scans HTML and passes what it finds to Allow; Text and Sources write the
 * result out.
 */
#include "lib/http/content_policy.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <optional>

#include "lib/base64/base64.h"
#include "lib/text/ascii.h"

namespace http {
namespace {

constexpr std::string_view kNone = "'none'";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// ";" separates directives and "," separates whole policies in a header, so neither can be part of
// a source. Bytes beyond ASCII fail whether char is signed or not: as negative values on the first
// test, as large ones on the last.
bool IsSourceChar(char c) { return c > ' ' && c < 0x7f && c != ';' && c != ','; }

// Calls `each` with every blank-separated word of `text`.
template <class Each>
void ForEachWord(std::string_view text, Each&& each) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    each(text.substr(i, end - i));
    i = end;
  }
}

// A start at or past the end finds nothing, so callers may pass the position just after a match
// without checking it.
std::size_t FindIgnoreCase(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (text::EqualsIgnoreCase(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

// The directive a fetch directive falls back to when it is absent.
std::string_view FallbackOf(std::string_view name) {
  const bool fetch = name.ends_with("-src") || name.ends_with("-src-elem") || name.ends_with("-src-attr");
  // An empty name ends the chain, for "default-src" itself and for directives that fetch nothing,
  // such as "base-uri". "script-src-elem" leads to "script-src", then to "default-src", then here.
  if (!fetch || name == "default-src") return {};
  if (name.starts_with("script-src-")) return "script-src";
  if (name.starts_with("style-src-")) return "style-src";
  return "default-src";
}

// The value of attribute `name` among a start tag's `attributes`; nullopt
// when the tag has no such attribute.
std::optional<std::string_view> AttributeValue(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  const std::size_t n = attributes.size();
  // Each round consumes one attribute with its value, so a "src=" inside another attribute's
  // quoted value is not mistaken for the attribute itself. A stray "=" gives an empty name, which
  // is skipped.
  while (i < n) {
    while (i < n && (IsBlank(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t start = i;
    while (i < n && !IsBlank(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
    const std::string_view attribute = attributes.substr(start, i - start);
    while (i < n && IsBlank(attributes[i])) ++i;
    // Stays empty for an attribute without "=", which is still found and so differs from nullopt.
    std::string_view value;
    if (i < n && attributes[i] == '=') {
      ++i;
      while (i < n && IsBlank(attributes[i])) ++i;
      if (i < n && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i++];
        // An unclosed quote takes the rest of the tag; i then ends up past n, which ends the loop.
        const std::size_t close = std::min(attributes.find(quote, i), n);
        value = attributes.substr(i, close - i);
        i = close + 1;
      } else {
        const std::size_t from = i;
        while (i < n && !IsBlank(attributes[i])) ++i;
        value = attributes.substr(from, i - from);
      }
    }
    if (!attribute.empty() && text::EqualsIgnoreCase(attribute, name)) return value;
  }
  return std::nullopt;
}

// The source that allows a script loaded from `address`: its scheme and
// host (and port) for an absolute address, the host alone for one that
// keeps the page's scheme ("//host/x.js"); empty for a relative address,
// which 'self' covers, and for anything that is no plain host.
std::string OriginOf(std::string_view address) {
  address = text::TrimBlanks(address);
  std::string scheme;
  if (address.size() >= 8 && text::EqualsIgnoreCase(address.substr(0, 8), "https://")) {
    scheme = "https://";
    address.remove_prefix(8);
  } else if (address.size() >= 7 && text::EqualsIgnoreCase(address.substr(0, 7), "http://")) {
    scheme = "http://";
    address.remove_prefix(7);
  } else if (address.starts_with("//")) {
    address.remove_prefix(2);
  } else {
    return {};
  }
  // Path, query and fragment are cut off, then any user part up to the last "@":
  // "//u@Host:81/a.js" gives "host:81".
  std::string_view authority = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return {};
  // Allow takes its sources unchecked, so this test is what keeps ";" and quotes from the page out
  // of the policy text.
  for (char c : authority) {
    const bool plain = IsNameChar(c) || c == '.' || c == ':' || c == '[' || c == ']';
    if (!plain) return {};
  }
  return scheme + text::AsciiLower(authority);
}

}  // namespace

error::Expected<ContentPolicy> ContentPolicy::Parse(std::string_view text) {
  ContentPolicy policy;
  std::size_t from = 0;
  // The last part sets from to one past text.size(), which ends the loop. Empty parts, as after a
  // trailing ";", are skipped.
  while (from <= text.size()) {
    std::size_t end = text.find(';', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text::TrimBlanks(text.substr(from, end - from));
    from = end + 1;
    if (part.empty()) continue;

    std::string_view name;
    std::string sources;
    std::optional<std::string> bad;
    ForEachWord(part, [&](std::string_view word) {
      // ForEachWord cannot be stopped early, so the words after the first error are ignored and
      // that error is the one reported.
      if (bad) return;
      if (name.empty()) {
        name = word;
        if (!std::all_of(name.begin(), name.end(), IsNameChar))
          bad = "not a directive name: \"" + std::string(word) + "\"";
        return;
      }
      if (!std::all_of(word.begin(), word.end(), IsSourceChar)) {
        bad = "not a source: \"" + std::string(word) + "\"";
        return;
      }
      if (!sources.empty()) sources += ' ';
      sources += word;
    });
    // Blanks other than spaces and tabs, control characters and bytes
    // beyond ASCII are no part of a word above; say which part holds one.
    if (!bad && !std::all_of(part.begin(), part.end(),
                             [](char c) { return c == ' ' || c == '\t' || IsSourceChar(c); })) {
      bad = "a character that no policy holds in \"" + std::string(part) + "\"";
    }
    if (bad) return error::Fail(*bad);
    // As written: a directive of the text starts from nothing.
    policy.AddSources(policy.Get(name, false), sources);
  }
  return policy;
}

ContentPolicy::Directive* ContentPolicy::Find(std::string_view name) {
  for (Directive& d : directives_) {
    if (text::EqualsIgnoreCase(d.name, name)) return &d;
  }
  return nullptr;
}

const ContentPolicy::Directive* ContentPolicy::Find(std::string_view name) const {
  // The cast is sound because the other overload changes nothing; the result becomes const again
  // on return.
  return const_cast<ContentPolicy*>(this)->Find(name);
}

// Returns the directive, adding it when absent. A browser ignores the fallback once the specific
// directive exists, so with `seeded` a new one starts from the sources that applied until then:
// given only "default-src 'self'", allowing "data:" for "img-src" gives "img-src 'self' data:".
// Parse passes false because a written policy already says what it means.
ContentPolicy::Directive& ContentPolicy::Get(std::string_view name, bool seeded) {
  if (Directive* d = Find(name)) return *d;
  // Find ignores case but FallbackOf compares exactly, so the name is lowered before the chain is
  // followed.
  Directive fresh{text::AsciiLower(name), {}};
  const Directive* fallback = nullptr;
  // Takes the nearest fallback that is present: "script-src-elem" tries "script-src" before
  // "default-src".
  for (std::string_view next = FallbackOf(fresh.name); seeded && !next.empty() && fallback == nullptr;
       next = FallbackOf(next)) {
    fallback = Find(next);
  }
  // A copy, so later additions to the fallback do not reach this directive, nor the other way
  // round.
  if (fallback != nullptr) fresh.sources = fallback->sources;
  directives_.push_back(std::move(fresh));
  return directives_.back();
}

void ContentPolicy::AddSources(Directive& d, std::string_view sources) {
  ForEachWord(sources, [&d](std::string_view source) {
    // 'none' has meaning only as the sole source. It is added to an empty directive, ignored
    // beside other sources and dropped when another arrives, so 'none' and 'self' in either order
    // leave 'self'.
    if (source == kNone) {
      if (d.sources.empty()) d.sources.emplace_back(kNone);
      return;
    }
    if (d.sources.size() == 1 && d.sources.front() == kNone) d.sources.clear();
    // Compared exactly, since the case of letters matters in hashes and paths.
    if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end())
      d.sources.emplace_back(source);
  });
}

// The directive is created even when `sources` is empty, with whatever its fallback gives it.
ContentPolicy& ContentPolicy::Allow(std::string_view directive, std::string_view sources) {
  AddSources(Get(directive, true), sources);
  return *this;
}

// Adds the other policy's sources to this one and removes none, except a lone 'none' that a real
// source replaces. A directive missing here first takes over this policy's own fallback sources,
// as in Allow.
ContentPolicy& ContentPolicy::Merge(const ContentPolicy& other) {
  for (const Directive& d : other.directives_) {
    std::string sources;
    for (const std::string& s : d.sources) sources.append(sources.empty() ? "" : " ").append(s);
    Allow(d.name, sources);
  }
  return *this;
}

// Each script element adds either the origin of its "src" or the hash of its contents, not both,
// because browsers ignore the contents of a script that has a "src".
ContentPolicy& ContentPolicy::AllowScriptsOf(std::string_view html) {
  constexpr std::string_view kOpen = "<script";
  constexpr std::string_view kClose = "</script";
  std::size_t pos = 0;
  while ((pos = FindIgnoreCase(html, kOpen, pos)) != std::string_view::npos) {
    std::size_t i = pos + kOpen.size();
    if (i < html.size() && !IsBlank(html[i]) && html[i] != '>' && html[i] != '/') {
      pos = i;  // another element whose name starts so
      continue;
    }
    // The start tag ends at the first ">" outside a quoted value.
    char quote = 0;
    for (; i < html.size(); ++i) {
      const char c = html[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // The page ends inside a start tag, so there is no script to allow.
    if (i >= html.size()) break;
    const std::string_view attributes = html.substr(pos + kOpen.size(), i - pos - kOpen.size());
    const std::size_t close = FindIgnoreCase(html, kClose, i + 1);
    // Taken untrimmed, line breaks included, because the hash covers every byte. A script that is
    // not closed runs to the end of the page.
    const std::string_view contents =
        html.substr(i + 1, (close == std::string_view::npos ? html.size() : close) - i - 1);
    if (std::optional<std::string_view> src = AttributeValue(attributes, "src")) {
      if (std::string origin = OriginOf(*src); !origin.empty()) Allow("script-src", origin);
    } else if (!contents.empty()) {
      Allow("script-src", HashSource(contents));
    }
    if (close == std::string_view::npos) break;
    // Resuming after the end tag keeps a "<script" inside a script's own text from counting as
    // another element.
    pos = close + kClose.size();
  }
  return *this;
}

// Gives an empty string both for an absent directive and for one without sources; the fallback is
// not consulted.
std::string ContentPolicy::Sources(std::string_view directive) const {
  std::string out;
  if (const Directive* d = Find(directive)) {
    for (const std::string& s : d->sources) out.append(out.empty() ? "" : " ").append(s);
  }
  return out;
}

// Produces the form that Parse reads, such as "default-src 'self'; img-src data:". A directive
// without sources appears as its name alone.
std::string ContentPolicy::Text() const {
  std::string out;
  for (const Directive& d : directives_) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out.append(" ").append(s);
  }
  return out;
}

// The single quotes belong to the source itself. The buffer has room for the longest digest
// OpenSSL makes, so `size`, 32 for SHA-256, limits what is encoded.
std::string HashSource(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // SHA-256 of bytes in memory cannot fail short of the library missing it.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) size = 0;
  return "'sha256-" + base64::Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), size)) +
         "'";
}

}  // namespace http
