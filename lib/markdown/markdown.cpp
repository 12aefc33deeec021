#include "lib/markdown/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/markdown/detail/heading_ids.h"
#include "lib/markdown/detail/limits.h"

namespace markdown {
namespace {

// Raw HTML kept (UNSAFE: the author is trusted), footnotes, strikethrough
// only between double tildes, and invalid UTF-8 replaced.
constexpr int kOptions =
    CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE | CMARK_OPT_VALIDATE_UTF8;
// Not "tagfilter", which would escape <script>, <iframe> and the like.
constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tasklist"};

struct FreeParser {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct FreeNode {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct FreeIter {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};
using Parser = std::unique_ptr<cmark_parser, FreeParser>;
using Node = std::unique_ptr<cmark_node, FreeNode>;
using Iter = std::unique_ptr<cmark_iter, FreeIter>;

// cmark-gfm 0.29 keeps the characters that start inline extensions
// ("~", "w", ":", "@") in one table for the whole process, sets them while a
// parser reads inlines and clears them after: two parsers at once would
// switch off each other's strikethrough and autolinks. So one text is parsed
// at a time; rendering it to HTML needs no lock.
std::mutex parsing;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The heading's words: its text and code pieces (images, raw HTML and
// footnote marks left out), blanks collapsed.
std::string PlainText(cmark_node* heading) {
  std::string words;
  cmark_node* image = nullptr;  // the image being passed over
  Iter iter(cmark_iter_new(heading));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (image) {
      if (node == image && event == CMARK_EVENT_EXIT) image = nullptr;
      continue;
    }
    if (event != CMARK_EVENT_ENTER) continue;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_IMAGE:
        image = node;
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        words += cmark_node_get_literal(node);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        words += ' ';
        break;
      default:
        break;
    }
  }
  std::string collapsed;
  for (char c : words) {
    if (!IsBlank(c)) {
      collapsed += c;
    } else if (!collapsed.empty() && collapsed.back() != ' ') {
      collapsed += ' ';
    }
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

std::vector<cmark_node*> Headings(cmark_node* document) {
  std::vector<cmark_node*> headings;
  Iter iter(cmark_iter_new(document));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HEADING)
      headings.push_back(node);
  }
  return headings;
}

// Puts in the heading's place a block that writes <hN id="..."> around the
// same inline content. cmark's HTML for a heading has no id.
Node GiveId(cmark_node* heading, const Heading& about) {
  const std::string level = std::to_string(about.level);
  cmark_node* block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
  cmark_node* wrapper = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  cmark_node_set_on_enter(wrapper, ("<h" + level + " id=\"" + about.id + "\">").c_str());
  cmark_node_set_on_exit(wrapper, ("</h" + level + ">").c_str());
  cmark_node_append_child(block, wrapper);
  while (cmark_node* child = cmark_node_first_child(heading)) {
    cmark_node_unlink(child);
    cmark_node_append_child(wrapper, child);
  }
  cmark_node_replace(heading, block);
  return Node(heading);
}

}  // namespace

error::Expected<Document> Render(std::string_view markdown) {
  ERROR_TRY(detail::CheckLimits(markdown));

  // The headings taken out of the tree, freed after the document: the text
  // pieces moved out of them still point into their buffers.
  std::vector<Node> replaced;
  Parser parser;
  Node document;
  {
    std::lock_guard lock(parsing);
    cmark_gfm_core_extensions_ensure_registered();
    parser.reset(cmark_parser_new(kOptions));
    for (const char* name : kExtensions) {
      cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    document.reset(cmark_parser_finish(parser.get()));
  }

  Document out;
  detail::HeadingIds ids;
  for (cmark_node* heading : Headings(document.get())) {
    Heading about;
    about.level = cmark_node_get_heading_level(heading);
    about.text = PlainText(heading);
    about.id = ids.Next(about.text);
    replaced.push_back(GiveId(heading, about));
    out.headings.push_back(std::move(about));
  }

  char* html = cmark_render_html(document.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  out.html = html;
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

}  // namespace markdown
