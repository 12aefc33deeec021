#pragma once

#include <string>
#include <string_view>

#include "internal/interfaces/app.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace admin {

// Renders the public article page of `data` as the author's preview: never
// cached nor indexed, marked "Предпросмотр" with `note` and a link back to
// the editor at `back` (the "preview" key of "_layout").
error::Expected<void> RenderPreview(http::Ctx& c, const interfaces::IApp& app, tmpl::Map data,
                                    std::string back, std::string note);

}  // namespace admin
