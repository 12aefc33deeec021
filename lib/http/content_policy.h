#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"

namespace http {

// ContentPolicy is the value of a "Content-Security-Policy" header, kept as
// directives and their sources so that further sources can be added to it
// (a policy with a directive named twice would use only the first).
// Immutable once shared, so requests read it from any thread.
class ContentPolicy {
 public:
  // Parses the header's own syntax: directives separated by ";", each a name
  // of letters, digits and hyphens followed by blank-separated sources. A
  // source is printable ASCII without ";" or "," (a comma would start a
  // second policy). The directives are as written (a directive named twice
  // gets the sources of both). The empty text is the empty policy; anything
  // else that does not fit fails, naming the part.
  static error::Expected<ContentPolicy> Parse(std::string_view text);

  // Adds the blank-separated `sources` to `directive` (names compare in any
  // case). A new fetch directive ("img-src") starts from the sources of the
  // one it would otherwise fall back to ("default-src", or "script-src" for
  // "script-src-elem"), so an addition only ever widens what is allowed; a
  // directive that held only 'none' drops it once it gets a source.
  ContentPolicy& Allow(std::string_view directive, std::string_view sources = {});
  // Every directive and source of `other`, added in its order.
  ContentPolicy& Merge(const ContentPolicy& other);
  // The scripts of an HTML fragment (a snippet pasted into a template):
  // each inline <script> by its hash (HashSource), each external one by the
  // origin of its "src" (a relative address is 'self' already).
  ContentPolicy& AllowScriptsOf(std::string_view html);

  bool Empty() const { return directives_.empty(); }
  // The sources of `directive` as written, blank-separated; empty when absent.
  std::string Sources(std::string_view directive) const;
  // The header value: "default-src 'self'; img-src 'self' https:".
  std::string Text() const;

 private:
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  // The directive called `name`, added at the end when new: `seeded`, with
  // the sources of the one it falls back to.
  Directive& Get(std::string_view name, bool seeded);
  static void AddSources(Directive& d, std::string_view sources);
  Directive* Find(std::string_view name);
  const Directive* Find(std::string_view name) const;

  std::vector<Directive> directives_;
};

// The source expression that allows exactly the inline script or style whose
// contents (between its tags) are `text`: "'sha256-" + Base64 of its
// SHA-256 digest + "'".
std::string HashSource(std::string_view text);

}  // namespace http
