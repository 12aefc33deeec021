#pragma once

// Parses one source text into its trees: the text's own template first,
// then every {{define}} and {{block}} it holds. Function names are checked
// here: a call of a function that is neither built in nor registered is a
// parse error.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/function.h"

namespace tmpl {

using FuncTable = std::map<std::string, Function, std::less<>>;

struct Delims {
  std::string left = "{{";
  std::string right = "}}";
};

// The deepest nesting of blocks and parentheses a template may have.
inline constexpr int kMaxParseDepth = 100;

error::Expected<std::vector<Tree>> Parse(std::string_view name, std::string_view file, std::string_view text,
                                         const FuncTable& funcs, const Delims& delims = {});

// Looks up a built-in function by name (Builtin::None when there is none).
Builtin FindBuiltin(std::string_view name);

}  // namespace tmpl
