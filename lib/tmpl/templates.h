#pragma once

// A set of named templates sharing one namespace. Texts are parsed into
// it, then Compile escapes every template once; after that the set is
// read-only and any number of threads may execute it at once.

#include <map>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/tmpl/escaper.h"
#include "lib/tmpl/exec.h"
#include "lib/tmpl/parse.h"

namespace tmpl {

class Templates {
 public:
  // `funcs` must outlive the set: parsed calls refer to its entries.
  explicit Templates(const FuncTable& funcs, Delims delims = {});

  // Parses `text` as template `name` together with the {{define}}s and
  // {{block}}s it holds; `file` names it in errors (default: the name). A
  // later definition of a name replaces an earlier one, unless it is empty.
  error::Expected<void> Parse(std::string_view name, std::string_view text, std::string_view file = {});

  // Escapes every template; call once, after the last Parse.
  void Compile();

  bool Has(std::string_view name) const { return trees_.contains(name); }

  // Runs template `name` with `data`, appending to `out` (nothing on
  // failure). `page`, when given, names what {{embed}} writes.
  error::Expected<void> Execute(std::string& out, std::string_view name, const Value& data,
                                std::string_view page = {}, const ExecLimits& limits = {},
                                RenderInfo* info = nullptr) const;

 private:
  error::Expected<const Tree*> Escaped(std::string_view name) const;

  const FuncTable& funcs_;
  Delims delims_;
  TreeMap trees_;
  EscapedMap escaped_;
  std::map<std::string, error::Expected<const Tree*>, std::less<>> pages_;
};

}  // namespace tmpl
