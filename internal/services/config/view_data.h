#pragma once

#include <any>

#include "lib/tmpl/value.h"

namespace config {

// How render data travels through the HTTP framework's type-erased render
// call: as a pointer to the caller's value, which must stay alive until the
// render returns. The pointer fits std::any's inline storage, so passing it
// allocates nothing.
inline std::any ViewData(const tmpl::Value& data) { return std::any(&data); }

}  // namespace config
