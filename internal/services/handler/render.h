#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/interfaces/app.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/refresher.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace tmpl {
class Engine;
}

namespace handler {

// Builds a public page's render data on a cache miss.
using BuildData = std::function<error::Expected<tmpl::Map>()>;

// How a page whose cache key is known only after a first read gets built:
// `key` is where the page belongs, `build` makes its data.
struct PagePlan {
  std::string key;
  BuildData build;
};
using PlanPage = std::function<error::Expected<PagePlan>()>;

// What keeps the public pages: the page cache, the view engine that renders
// them and the refresher that renews them once their life is over.
struct PageKeeper {
  interfaces::ICache& cache;
  const tmpl::Engine& views;
  interfaces::IRefresher& refresher;
};
PageKeeper Keeper(const interfaces::IApp& app);

// The kept part of public page `name`: the page kept under `key`, when it is
// in the form the request accepts (its gzip copy made), as the answer, with
// its ETag (304 when If-None-Match holds it) unless the response already has
// an error status. A page past its life is still the answer, and the first
// request that finds it so posts its renewal (a render of the kept data,
// no database read) to the refresher. kBuild when nothing is kept.
http::Kept SendKeptPage(http::KeptCtx& c, const PageKeeper& keeper, std::string_view key,
                        std::string_view name);

// The build part of a public page: renders page `name` inside "_layout"
// with the render data cached under `key`, and keeps the page (and its gzip
// copy, when asked for) beside the data. On a miss `plan` names the key
// the page belongs under (the article and tag pages find it from the
// stored slug); when that is another key, its entry serves as well.
// Otherwise the plan's data is built, stored under the plan's key only and
// rendered. A failure on the way returns at once and stores nothing; a
// failed render leaves the entry in place.
error::Expected<void> RenderCached(http::Ctx& c, const PageKeeper& keeper, std::string_view key,
                                   std::string_view name, const PlanPage& plan);

// The same for a page that always belongs under `key`.
error::Expected<void> RenderCached(http::Ctx& c, const PageKeeper& keeper, std::string_view key,
                                   std::string_view name, const BuildData& build);

// Renders page `name` inside `layout` with render data made for this
// request, as the response's HTML body. A failed render leaves the
// response as it was.
error::Expected<void> Render(http::Ctx& c, const tmpl::Engine& views, std::string_view name, tmpl::Map data,
                             std::string_view layout);

}  // namespace handler
