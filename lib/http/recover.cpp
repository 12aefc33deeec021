/*
 * Catches what later handlers throw and returns it as an error.
 */
#include "lib/http/recover.h"

#include "lib/http/ctx.h"
#include "lib/http/detail/core.h"

namespace http {

Handler Recover() {
  return [](Ctx& ctx) -> error::Expected<void> {
    try {
      return ctx.Next();
    } catch (...) {
      // Works only while the exception is being handled.
      return std::unexpected(detail::ErrorFromCurrentException());
    }
  };
}

}  // namespace http
