#pragma once

#include "internal/interfaces/app.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"

namespace handler {

// The error pages, "error" inside "_layout", in the status the response
// already has. The not-found page is the same for every missing page of a
// cache generation, so it is kept in the page cache like the public pages:
// SendKeptNotFoundPage answers from there on the I/O thread (kBuild when
// nothing is kept yet), and RenderNotFoundPage makes it, with the newest
// articles and a link to the tag index when the blog index is built, and
// keeps it only then. The internal-error page is rendered afresh for each
// failure.
http::Kept SendKeptNotFoundPage(http::KeptCtx& c, const interfaces::IApp& app);
error::Expected<void> RenderNotFoundPage(http::Ctx& c, const interfaces::IApp& app);
error::Expected<void> RenderInternalErrorPage(http::Ctx& c, const interfaces::IApp& app);

}  // namespace handler
