#pragma once

#include <span>
#include "internal/interfaces/app.h"

#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace handler {

// The render data of the article page of `stored`, published or not: the
// article with its own tags and published time, the newest articles, the
// used tags, the head metadata (canonical address, Open Graph) and, for a
// body with at least kMinTocHeadings headings that have ids, "toc": one
// entry per heading ("level" counted from the highest one, 0 for it; "id";
// "text", markup). Readers get it for published articles only; the
// author's preview for any.
error::Expected<tmpl::Map> ArticlePageData(const interfaces::IApp& app, http::Ctx& c,
                                           const models::Article& stored);
// The same with the article's own tags given, for a preview of an article
// as its form stands.
error::Expected<tmpl::Map> ArticlePageData(const interfaces::IApp& app, http::Ctx& c,
                                           const models::Article& stored,
                                           std::span<const models::Tag> ownTags);

inline constexpr std::size_t kMinTocHeadings = 3;

}  // namespace handler
