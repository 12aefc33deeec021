/*
 * Finishes an admin write by emptying the cache first, then setting the flash and the redirect on
 * one response.
 */
#include "internal/services/handler/admin/write_done.h"

#include "internal/interfaces/cache.h"

namespace admin {

error::Expected<void> FlushAndRedirect(const interfaces::IApp& app, http::Ctx& c, Flash done,
                                       std::string_view location) {
  app.GetCacheService().FlushAll();
  SetFlash(c, done);
  return c.Redirect(location);
}

}  // namespace admin
