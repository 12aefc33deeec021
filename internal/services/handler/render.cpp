#include "internal/services/handler/render.h"

#include "internal/services/config/view_data.h"
#include "lib/tmpl/footprint.h"

namespace handler {

SharedPage Share(tmpl::Map data) {
  auto shared = std::make_shared<const std::any>(tmpl::Value(std::move(data)));
  const std::size_t bytes = sizeof(std::any) + tmpl::Footprint(std::any_cast<const tmpl::Value&>(*shared));
  return {std::move(shared), bytes};
}

error::Expected<void> RenderPage(http::Ctx& c, std::string_view name, const interfaces::CacheValue& data) {
  return c.Render(name, config::ViewData(std::any_cast<const tmpl::Value&>(*data)), "_layout");
}

error::Expected<void> Render(http::Ctx& c, std::string_view name, tmpl::Map data, std::string_view layout) {
  const tmpl::Value value(std::move(data));
  return c.Render(name, config::ViewData(value), layout);
}

}  // namespace handler
