// The process-metrics page inside the admin layout, and its figures as JSON
// for the page's own polling.
#include <string>

#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"
#include "lib/http/status.h"
#include "lib/monitor/monitor.h"
#include "lib/tmpl/value.h"

namespace admin {

http::Handler MetricsHandler(const interfaces::IApp& app, std::shared_ptr<const monitor::Monitor> metrics) {
  // The style and the script go in whole elements, byte for byte as the
  // admin area's Content-Security-Policy hashes them.
  const monitor::PageParts parts = monitor::Parts();
  const std::string content(parts.content);
  const std::string style = "<style>" + std::string(parts.style) + "</style>";
  const std::string script = "<script>" + std::string(parts.script) + "</script>";
  return [&app, metrics = std::move(metrics), content, style, script](http::Ctx& c) -> error::Expected<void> {
    if (c.MethodKind() != http::Method::kGet) {
      return std::unexpected(http::NewError(http::status::kMethodNotAllowed));
    }
    if (monitor::WantsJson(c.Header("Accept"))) {
      c.ContentType(monitor::kJsonContentType);
      return c.Send(metrics->Json());
    }
    return handler::Render(c, app.GetViews(), "admin/metrics",
                           {{"section", "metrics"},
                            {"title", "Метрики"},
                            {"metrics", tmpl::Value::TrustedHtml(content)},
                            {"pageStyle", tmpl::Value::TrustedHtml(style)},
                            {"pageScript", tmpl::Value::TrustedHtml(script)}},
                           "admin/_layout");
  };
}

}  // namespace admin
