#pragma once

#include <string>
#include <string_view>

#include "lib/http/ctx.h"

namespace admin {

// What the author just did, told once on the page a write redirects to.
enum class Flash {
  ArticleSaved,
  ArticleCreated,
  ArticleRemoved,
  ArticleRestored,
  TagAdded,
  TagSaved,
  TagRemoved,
  MediaAltSaved,
  MediaRemoved
};

// Sets the short-lived flash cookie (HttpOnly, SameSite=Strict, Path=/admin,
// one minute). The cookie holds a fixed code, never text: the message is
// looked up here, so a forged cookie cannot put markup on a page.
void SetFlash(http::Ctx& c, Flash what);

// The message of the request's flash cookie, and clears the cookie when
// there is one; empty without a cookie or for a code that names nothing.
std::string TakeFlash(http::Ctx& c);

}  // namespace admin
