#pragma once

#include <string_view>

#include "internal/interfaces/app.h"
#include "internal/services/handler/admin/flash.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"

namespace admin {

// The end of every successful admin write: empties the page cache (any kept
// page may show what changed), sets the flash of `done` and redirects to
// `location`.
error::Expected<void> FlushAndRedirect(const interfaces::IApp& app, http::Ctx& c, Flash done,
                                       std::string_view location);

}  // namespace admin
