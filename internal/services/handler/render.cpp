#include "internal/services/handler/render.h"

#include <memory>
#include <utility>

#include "lib/tmpl/footprint.h"

namespace handler {
namespace {

error::Expected<void> RenderPage(http::Ctx& c, std::string_view name, const interfaces::CacheValue& data) {
  return c.Render(name, http::ViewData(*data), "_layout");
}

// Builds the page's data and stores it under `key` before rendering it.
error::Expected<void> BuildStoreAndRender(http::Ctx& c, interfaces::ICache& cache, std::string key,
                                          std::string_view name, const BuildData& build) {
  ERROR_TRY_ASSIGN(tmpl::Map data, build());
  // Shared from here on and never changed again: charged once at its
  // estimated size and handed to every later request as it is.
  auto shared = std::make_shared<const tmpl::Value>(std::move(data));
  cache.Set(std::move(key), shared, tmpl::Footprint(*shared));
  return RenderPage(c, name, shared);
}

}  // namespace

error::Expected<void> RenderCached(http::Ctx& c, interfaces::ICache& cache, std::string_view key,
                                   std::string_view name, const PlanPage& plan) {
  if (interfaces::CacheValue hit = cache.Get(key)) return RenderPage(c, name, hit);
  ERROR_TRY_ASSIGN(PagePlan page, plan());
  if (page.key != key) {
    if (interfaces::CacheValue hit = cache.Get(page.key)) return RenderPage(c, name, hit);
  }
  return BuildStoreAndRender(c, cache, std::move(page.key), name, page.build);
}

error::Expected<void> RenderCached(http::Ctx& c, interfaces::ICache& cache, std::string_view key,
                                   std::string_view name, const BuildData& build) {
  if (interfaces::CacheValue hit = cache.Get(key)) return RenderPage(c, name, hit);
  return BuildStoreAndRender(c, cache, std::string(key), name, build);
}

error::Expected<void> Render(http::Ctx& c, std::string_view name, tmpl::Map data, std::string_view layout) {
  const tmpl::Value value(std::move(data));
  return c.Render(name, http::ViewData(value), layout);
}

}  // namespace handler
