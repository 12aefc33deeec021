#pragma once

#include <any>
#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace http {

// ViewEngine renders named templates for Ctx::Render. The application calls
// Load() once when it is created; Render() may then be called from many
// requests at once, so an engine guards its own state. The render data is
// passed through untouched (type-erased), so the framework needs no
// knowledge of the template language.
class ViewEngine {
 public:
  virtual ~ViewEngine() = default;
  virtual error::Expected<void> Load() = 0;
  // Renders template `name` (inside `layout` unless it is empty) into `out`.
  virtual error::Expected<void> Render(std::string& out, std::string_view name, const std::any& data,
                                       std::string_view layout) = 0;
};

}  // namespace http
