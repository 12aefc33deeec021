/*
 * Keeps parsed trees by name and renders them from escaped copies. Parse collects definitions,
 * Compile derives a page for every name, and Execute sees only those pages, so a template parsed
 * after the last Compile cannot be rendered until Compile runs again.
 */
#include "lib/tmpl/templates.h"

namespace tmpl {

Templates::Templates(const FuncTable& funcs, Delims delims) : funcs_(funcs), delims_(std::move(delims)) {}

error::Expected<void> Templates::Parse(std::string_view name, std::string_view text, std::string_view file) {
  ERROR_TRY_ASSIGN(std::vector<Tree> parsed,
                   tmpl::Parse(name, file.empty() ? name : file, text, funcs_, delims_));
  for (Tree& tree : parsed) {
    auto it = trees_.find(tree.name);
    if (it == trees_.end()) {
      // Copied first, because the tree that holds the name is moved in the same call.
      std::string key = tree.name;
      trees_.emplace(std::move(key), std::move(tree));
    } else if (!IsEmptyTree(tree.body) || IsEmptyTree(it->second.body)) {
      // The last definition wins, except that an empty body never replaces a non-empty one.
      it->second = std::move(tree);
    }
  }
  return {};
}

void Templates::Compile() {
  escaped_.clear();
  pages_.clear();
  for (const auto& [name, tree] : trees_) pages_.emplace(name, EscapePage(trees_, escaped_, name));
  // Waits until every page has been escaped, since they all share escaped_.
  for (auto& [key, escaped] : escaped_) Prepare(escaped->tree);
}

error::Expected<const Tree*> Templates::Escaped(std::string_view name) const {
  auto it = pages_.find(name);
  if (it == pages_.end()) return error::Fail("template: no such template \"" + std::string(name) + "\"");
  return it->second;
}

error::Expected<void> Templates::Execute(std::string& out, std::string_view name, const Value& data,
                                         std::string_view page, const ExecLimits& limits,
                                         RenderInfo* info) const {
  ERROR_TRY_ASSIGN(const Tree* tree, Escaped(name));
  const Tree* page_tree = nullptr;
  if (!page.empty()) {
    ERROR_TRY_ASSIGN(page_tree, Escaped(page));
  }
  return tmpl::Execute(*tree, data, out, page_tree, limits, info);
}

}  // namespace tmpl
