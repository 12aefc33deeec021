#pragma once

// Contextual escaping at load time. For each template and each context it
// is entered in, the escaper makes a copy of its tree in which every
// action carries the escapers for the place its output lands, text is
// rewritten (comments stripped, stray "<" escaped), and every {{template}}
// call points at the callee's copy for the context at the call. Execution
// then only runs the chosen escapers.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "lib/error/error.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/context.h"

namespace tmpl {

// A template's copy for one start context, owned by the template set.
struct EscapedTree {
  Tree tree;
  Context out;        // where its output ends
  std::string error;  // set when escaping failed
};

using TreeMap = std::map<std::string, Tree, std::less<>>;
using EscapedMap = std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<EscapedTree>>;

// Escapes `name` as a page: entered in HTML text and ending there. The
// copies it makes (for the page and everything it calls) go to `escaped`.
error::Expected<const Tree*> EscapePage(const TreeMap& trees, EscapedMap& escaped, std::string_view name);

}  // namespace tmpl
