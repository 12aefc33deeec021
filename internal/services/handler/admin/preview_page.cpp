/*
 * Turns the public article page into a preview by putting the "preview" entry into its data,
 * replacing one already there, and setting the response headers before the template is rendered.
 */
#include "internal/services/handler/admin/preview_page.h"

#include "internal/services/handler/render.h"

namespace admin {

error::Expected<void> RenderPreview(http::Ctx& c, const interfaces::IApp& app, tmpl::Map data,
                                    std::string back, std::string note) {
  data["preview"] = tmpl::Map{{"back", std::move(back)}, {"note", std::move(note)}};
  // A kept preview would outlive the draft it shows.
  c.SetHeader("Cache-Control", "no-store");
  c.SetHeader("X-Robots-Tag", "noindex");
  return handler::Render(c, app.GetViews(), "article", std::move(data), "_layout");
}

}  // namespace admin
