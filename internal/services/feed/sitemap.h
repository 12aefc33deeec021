#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "lib/error/error.h"

namespace feed {

// The sitemap protocol's limit on addresses in one file.
inline constexpr std::size_t kMaxSitemapURLs = 50000;

// sitemap.xml (sitemaps.org 0.9): the main page (lastmod of the newest
// article), every published article in the order given with its publish
// time as lastmod (W3C date-time, UTC), then every tag given (the tags that
// have published articles) without lastmod. Addresses are absolute, the
// slugs escaped; past kMaxSitemapURLs the rest is left out. A publish time
// that cannot be parsed fails the whole sitemap.
error::Expected<std::string> BuildSitemap(std::string_view siteAddress,
                                          std::span<const models::ArticlePreview> published,
                                          std::span<const models::Tag> usedTags);

// robots.txt: every robot may read everything but the admin area, and the
// sitemap's absolute address.
std::string BuildRobots(std::string_view siteAddress);

}  // namespace feed
