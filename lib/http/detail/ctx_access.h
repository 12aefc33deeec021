#pragma once

// Framework-internal access to a Ctx's request and response, for the
// handlers of this library that need more than the public API (static files).

#include "lib/http/ctx.h"
#include "lib/http/detail/exchange.h"

namespace http::detail {

class CtxAccess {
 public:
  static Request& RequestOf(KeptCtx& ctx) { return ctx.request_; }
  static Response& ResponseOf(KeptCtx& ctx) { return ctx.response_; }
};

}  // namespace http::detail
