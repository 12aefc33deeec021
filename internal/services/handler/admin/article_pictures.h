#pragma once

#include <string>

#include "internal/interfaces/app.h"
#include "lib/context/context.h"
#include "lib/error/error.h"

namespace admin {

// An article body's HTML as it is stored: the uploaded pictures it shows
// written as <picture> elements (media::PictureMarkup) from what the
// store knows of them, read with one query per table.
error::Expected<std::string> MarkPictures(const interfaces::IApp& app, const context::Context& ctx,
                                          std::string html);

}  // namespace admin
