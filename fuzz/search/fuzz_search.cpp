// Runs fuzzed queries through the search library's query path over a small
// index: the query is parsed and searched (spelling suggestions included),
// and the hits' texts cut into snippets. The input is a query, optionally
// followed by "\n===\n" and a text (HTML) to strip and cut a snippet of.
// The query is also taken as the query string of a search page's address,
// as the blog reads it: its "q" values decoded as a form's, cleaned by
// TypedQuery and searched.
// Checked besides crashes and sanitizer reports: plain texts and snippets
// are well-formed UTF-8, snippets hold no markup but <mark>, and a cleaned
// query is well-formed, at most 200 characters, and searched without error.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/http/form.h"
#include "lib/search/index.h"
#include "lib/search/plain_text.h"
#include "lib/search/typed_query.h"

namespace {

constexpr const char* kTexts[] = {
    "<h1>Пул соединений</h1><p>Каждый сервер держит пул соединений с базой; ёлка &amp; ель.</p>",
    "<p>Кэш страниц ускоряет ответы серверов. <script>alert('x')</script> C++ и C#.</p>",
    "<p>The profiler shows where servers spend their time &mdash; &laquo;always&raquo;.</p>",
    "<ul><li>проверять</li><li>не копировать</li></ul><pre><code>if (a &lt; b) {}</code></pre>",
    "Статьи о тестах, статей много, статья одна. Сервер-приложение, ввод-вывод.",
};

struct Fixture {
  std::unique_ptr<search::Index> index;
};

const Fixture& TheFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    auto opened = search::Index::Open({});
    if (!opened) std::abort();
    f.index = std::move(*opened);
    auto built = f.index->Rebuild([](search::Writer& writer) -> error::Expected<void> {
      std::int64_t id = 0;
      for (const char* html : kTexts) {
        const std::string text = search::PlainText(html);
        ERROR_TRY(writer.Add({.id = ++id, .fields = {{.text = text, .weight = 1}}, .stored = text}));
      }
      return {};
    });
    if (!built) std::abort();
    return f;
  }();
  return fixture;
}

bool WellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void CheckSnippet(const std::string& snippet) {
  if (!WellFormed(snippet)) std::abort();
  for (std::size_t at = snippet.find('<'); at != std::string::npos; at = snippet.find('<', at + 1)) {
    const std::string_view rest = std::string_view(snippet).substr(at);
    if (!rest.starts_with("<mark>") && !rest.starts_with("</mark>")) std::abort();
  }
  for (std::size_t at = snippet.find('>'); at != std::string::npos; at = snippet.find('>', at + 1)) {
    const std::string_view before = std::string_view(snippet).substr(0, at + 1);
    if (!before.ends_with("<mark>") && !before.ends_with("</mark>")) std::abort();
  }
}

std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A query as the search page takes it from its address.
void SearchTyped(const Fixture& f, std::string_view typed, std::size_t page) {
  const std::optional<std::string> query = search::TypedQuery(typed);
  if (!query) return;
  if (!WellFormed(*query) || Characters(*query) > 200) std::abort();
  if (!query->empty() && (query->front() == ' ' || query->back() == ' ')) std::abort();
  auto results = f.index->Search(*query, {.offset = page * 10, .limit = 10});
  if (!results) std::abort();  // built and well-formed: nothing may fail
  for (const search::Hit& hit : results->hits) CheckSnippet(results->highlight.Snippet(hit.stored, 240));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n===\n");
  const std::string_view query = input.substr(0, split);
  const std::string_view html =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 5);

  const Fixture& f = TheFixture();
  SearchTyped(f, query, 0);
  for (const auto& [key, value] : http::ParseUrlEncoded(query))
    if (key == "q") SearchTyped(f, value, size % 3);
  const std::size_t offset = size % 7, limit = size % 5 + 1;
  auto results = f.index->Search(query, {.offset = offset, .limit = limit});
  if (!results) return 0;
  for (const search::Hit& hit : results->hits) CheckSnippet(results->highlight.Snippet(hit.stored, 80));

  const std::string text = search::PlainText(html);
  if (!WellFormed(text)) std::abort();
  CheckSnippet(results->highlight.Snippet(text, size % 300));
  CheckSnippet(results->highlight.Snippet(html, 120));
  return 0;
}
