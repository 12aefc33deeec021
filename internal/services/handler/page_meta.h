#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/dto/tag.h"
#include "internal/interfaces/app.h"
#include "internal/models/article.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace handler {

// The head keys every public page adds beside its own: "canonicalURL" (the
// site address and `path`, the page's own path from stored slugs), "feedURL"
// (the site feed), "ogType", "ogTitle" and "ogDescription".
void AddHeadMeta(tmpl::Map& data, const interfaces::IApp& app, std::string_view path, std::string_view ogType,
                 std::string ogTitle, std::string ogDescription);

// An image address as an absolute one: kept when it names a scheme, else
// put after the site address. Empty stays empty.
std::string AbsoluteAddress(std::string_view siteAddress, std::string_view address);

// "ogImage", the picture of a page's link previews (absolute; none for an
// empty `image`); for an uploaded picture, its 1200x630 card with
// "ogImageWidth" and "ogImageHeight".
void AddOgImage(tmpl::Map& data, std::string_view siteAddress, std::string_view image);

// "cardTags" of the article lists: each listed article's tags by article id,
// read with one query.
error::Expected<std::map<std::int64_t, std::vector<dto::TagDTO>>> CardTags(
    const interfaces::IApp& app, http::Ctx& c, std::span<const models::ArticlePreview> listed);

}  // namespace handler
