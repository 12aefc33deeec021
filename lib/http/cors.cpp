/*
 * Lets pages of any origin call the application, with one function doing the work for both parts
 * of the route. Its result steers the build part: kNext continues the chain through Ctx::Next(),
 * kAnswered ends it with the response as filled in.
 */
#include "lib/http/cors.h"

#include "lib/http/ctx.h"
#include "lib/http/status.h"

namespace http {

namespace {

// Both parts of the middleware: the headers of every answer, and the
// preflight answer to OPTIONS.
Kept ApplyCors(KeptCtx& ctx) {
  ctx.Vary("Origin");
  if (ctx.MethodKind() != Method::kOptions) {
    ctx.SetHeader("Access-Control-Allow-Origin", "*");
    return Kept::kNext;
  }
  ctx.Vary("Access-Control-Request-Method");
  ctx.Vary("Access-Control-Request-Headers");
  ctx.SetHeader("Access-Control-Allow-Origin", "*");
  ctx.SetHeader("Access-Control-Allow-Methods", "GET,POST,HEAD,PUT,DELETE,PATCH");
  // The requested names are echoed as sent; without them no allow list is set.
  if (std::string_view requested = ctx.Header("Access-Control-Request-Headers"); !requested.empty()) {
    ctx.SetHeader("Access-Control-Allow-Headers", requested);
  }
  ctx.Status(status::kNoContent);
  return Kept::kAnswered;
}

}  // namespace

Route Cors() {
  return Route{.kept = ApplyCors, .build = [](Ctx& ctx) -> error::Expected<void> {
                 if (ApplyCors(ctx) == Kept::kNext) return ctx.Next();
                 return {};
               }};
}

}  // namespace http
