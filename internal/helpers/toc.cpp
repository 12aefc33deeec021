/*
 * Collects linkable headings from HTML by searching for text patterns instead of building a tree.
 * TableOfContents finds an opening heading tag, takes its id through AttributeValue, looks for the
 * closing tag of the same level and passes what lies between to PlainContent. The helpers work on
 * views into the caller's text, and copies are made only for the values returned.
 */
#include "internal/helpers/toc.h"

#include <cctype>

namespace helpers {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only `text` is lowered, so `prefix` must be given in lower case; the same holds for the needle
// and the attribute name passed down to here.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Where `text`, from `from` on, has `needle` in any letter case; npos if nowhere.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

// The value of attribute `name` in the attributes of one tag ("class=x
// id=\"a\""), quoted either way or bare; empty when it is absent.
std::string AttributeValue(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t nameStart = i;
    while (i < attributes.size() && !IsSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '/')
      ++i;
    const std::string_view attribute = attributes.substr(nameStart, i - nameStart);
    while (i < attributes.size() && IsSpace(attributes[i])) ++i;
    std::string_view value;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && IsSpace(attributes[i])) ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i++];
        const std::size_t end = attributes.find(quote, i);
        // A quote that is never closed makes the value run to the end of the attributes.
        value = attributes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? attributes.size() : end + 1;
      } else {
        const std::size_t start = i;
        while (i < attributes.size() && !IsSpace(attributes[i])) ++i;
        value = attributes.substr(start, i - start);
      }
    }
    // Whole names are compared, so "data-id" does not count as "id". When an attribute is
    // repeated, the first one wins.
    if (attribute.size() == name.size() && StartsWithNoCase(attribute, name)) return std::string(value);
    if (attribute.empty()) ++i;
  }
  return {};
}

// Whether a '<' at `at` opens a tag (or a comment), not a stray sign.
bool OpensTag(std::string_view html, std::size_t at) {
  // Tells markup from text such as "a < b" or "<3", whose sign PlainContent keeps as an entity.
  if (at + 1 >= html.size()) return false;
  const char next = html[at + 1];
  return std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!';
}

// The content of a heading with its tags and footnote marks taken out and
// its blanks collapsed.
std::string PlainContent(std::string_view inner) {
  std::string out;
  std::size_t i = 0;
  const auto blank = [&out] {
    if (!out.empty() && out.back() != ' ') out += ' ';
  };
  while (i < inner.size()) {
    const char c = inner[i];
    if (c == '<' && OpensTag(inner, i)) {
      const std::size_t end = inner.find('>', i);
      // A tag without its end drops the rest of the heading; the text gathered so far is kept.
      if (end == std::string_view::npos) break;
      const std::string_view tag = inner.substr(i, end + 1 - i);
      i = end + 1;
      if (StartsWithNoCase(tag, "<sup") &&
          AttributeValue(tag.substr(4, tag.size() - 5), "class") == "footnote-ref") {
        const std::size_t close = FindNoCase(inner, "</sup>", i);
        i = close == std::string_view::npos ? inner.size() : close + 6;
      }
      continue;
    }
    if (IsSpace(c)) {
      blank();
    } else if (c == '<') {
      // Stray signs are escaped because the result goes into HTML as it is. An ampersand is
      // copied, since it may begin an entity already written there.
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
    ++i;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::vector<TocEntry> TableOfContents(std::string_view html) {
  std::vector<TocEntry> entries;
  std::size_t i = 0;
  while ((i = FindNoCase(html, "<h", i)) != std::string_view::npos) {
    const std::size_t levelAt = i + 2;
    // Moves past this "<h" before any check, so that each `continue` below makes progress.
    i = levelAt;
    // Passes over tags such as <hr>, <head> and <h7>.
    if (levelAt + 1 >= html.size() || html[levelAt] < '1' || html[levelAt] > '6') continue;
    const char after = html[levelAt + 1];
    if (after != '>' && !IsSpace(after)) continue;
    const std::size_t tagEnd = html.find('>', levelAt);
    if (tagEnd == std::string_view::npos) break;
    const std::string id = AttributeValue(html.substr(levelAt + 1, tagEnd - levelAt - 1), "id");
    // Left without ">" so that "</h2 >" matches too.
    const std::string close = std::string("</h") + html[levelAt];
    const std::size_t closeAt = FindNoCase(html, close, tagEnd + 1);
    if (closeAt == std::string_view::npos) break;
    // The search resumes behind the closing tag, so a heading nested in this one gets no entry of
    // its own.
    i = closeAt + close.size();
    if (id.empty()) continue;
    std::string text = PlainContent(html.substr(tagEnd + 1, closeAt - tagEnd - 1));
    if (text.empty()) continue;
    entries.push_back({html[levelAt] - '0', id, std::move(text)});
  }
  return entries;
}

}  // namespace helpers
