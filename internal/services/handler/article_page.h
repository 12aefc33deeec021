#pragma once

#include "internal/interfaces/app.h"
#include "internal/models/article.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace handler {

// The render data of the article page of `stored`, published or not: the
// article with its own tags and published time, the newest articles, the
// used tags and the head metadata (canonical address, Open Graph). Readers
// get it for published articles only; the author's preview for any.
error::Expected<tmpl::Map> ArticlePageData(const interfaces::IApp& app, http::Ctx& c,
                                           const models::Article& stored);

}  // namespace handler
