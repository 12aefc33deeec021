#include "lib/http/static.h"

#include "lib/http/ctx.h"

namespace http {

Handler StaticHandler(std::string, std::string) {
  return [](Ctx& ctx) { return ctx.Next(); };
}

}  // namespace http
