#include "internal/services/router/cross_site.h"

#include <optional>
#include <string_view>

#include "lib/http/ctx.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace router {
namespace {

bool ChangesState(std::optional<http::Method> method) {
  return method != http::Method::kGet && method != http::Method::kHead && method != http::Method::kOptions;
}

// The host and port of an origin such as "https://example.test:8080", as it
// stands in a "Host" header; empty for an opaque origin ("null").
std::string_view OriginHost(std::string_view origin) {
  std::size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  return origin.substr(schemeEnd + 3);
}

bool FromAnotherSite(const http::Ctx& c) {
  if (std::string_view fetch_site = c.Header("Sec-Fetch-Site"); !fetch_site.empty()) {
    return fetch_site != "same-origin" && fetch_site != "none";
  }
  if (std::string_view origin = c.Header("Origin"); !origin.empty()) {
    return !text::EqualsIgnoreCase(OriginHost(origin), c.Header("Host"));
  }
  return false;
}

}  // namespace

http::Handler RefuseCrossSite() {
  return [](http::Ctx& c) -> error::Expected<void> {
    if (ChangesState(c.MethodKind()) && FromAnotherSite(c)) {
      c.Status(http::status::kForbidden);
      return c.Send("Forbidden");
    }
    return c.Next();
  };
}

}  // namespace router
