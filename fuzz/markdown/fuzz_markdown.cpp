// Renders fuzzed Markdown. Besides crashes, hangs and sanitizer reports, a
// finding is a document whose heading ids repeat or are missing from its
// HTML; a text refused by a limit is fine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "lib/markdown/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = markdown::Render(text);
  if (!document) {
    if (!document.error().Is(markdown::ErrTooLarge) && !document.error().Is(markdown::ErrTooComplex))
      std::abort();
    return 0;
  }
  std::set<std::string> ids;
  for (const markdown::Heading& heading : document->headings) {
    if (heading.level < 1 || heading.level > 6 || heading.id.empty()) std::abort();
    if (!ids.insert(heading.id).second) std::abort();
    const std::string open = "<h" + std::to_string(heading.level) + " id=\"" + heading.id + "\">";
    if (document->html.find(open) == std::string::npos) std::abort();
  }
  return 0;
}
