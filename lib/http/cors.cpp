#include "lib/http/cors.h"

#include "lib/http/ctx.h"
#include "lib/http/status.h"

namespace http {

Handler Cors() {
  return [](Ctx& ctx) -> error::Expected<void> {
    if (ctx.MethodKind() != Method::kOptions) {
      ctx.Vary("Origin");
      ctx.SetHeader("Access-Control-Allow-Origin", "*");
      return ctx.Next();
    }
    ctx.Vary("Origin");
    ctx.Vary("Access-Control-Request-Method");
    ctx.Vary("Access-Control-Request-Headers");
    ctx.SetHeader("Access-Control-Allow-Origin", "*");
    ctx.SetHeader("Access-Control-Allow-Methods", "GET,POST,HEAD,PUT,DELETE,PATCH");
    if (std::string_view requested = ctx.Header("Access-Control-Request-Headers"); !requested.empty()) {
      ctx.SetHeader("Access-Control-Allow-Headers", requested);
    }
    return ctx.SendStatus(status::kNoContent);
  };
}

}  // namespace http
