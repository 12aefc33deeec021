#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace handler {

// Finished render data as a cache value (never changed afterwards) with an
// estimate of the bytes it holds, which is what its cache entry is charged.
struct SharedPage {
  interfaces::CacheValue data;
  std::size_t bytes = 0;
};
SharedPage Share(tmpl::Map data);

// Renders page `name` inside "_layout" with cached render data.
error::Expected<void> RenderPage(http::Ctx& c, std::string_view name, const interfaces::CacheValue& data);

// Renders page `name` inside `layout` with render data made for this request.
error::Expected<void> Render(http::Ctx& c, std::string_view name, tmpl::Map data, std::string_view layout);

}  // namespace handler
