#pragma once

#include <cstddef>

#include "internal/interfaces/app.h"
#include "lib/http/handler.h"

namespace handler {

// The number of newest articles in an article page's sidebar.
inline constexpr std::size_t maxArticlesCount = 3;

// The public pages. Each factory returns the request function of its route;
// the function reaches the services through `app` when it runs, serves the
// render data from the page cache when it is there, and otherwise builds it
// from the stores, caches it and renders it inside "_layout".
http::Handler MainPageHandler(const interfaces::IApp& app);  // "/"
http::Handler ArticleHandler(const interfaces::IApp& app);   // "/article/:article"
http::Handler TagHandler(const interfaces::IApp& app);       // "/tag/:tag"

// The machine-readable answers, kept in the page cache like the pages and
// answered with 304 when the client's copy (ETag, Last-Modified) is fresh.
http::Handler SiteFeedHandler(const interfaces::IApp& app);  // "/feed.atom"
http::Handler TagFeedHandler(const interfaces::IApp& app);   // "/tag/:tag/feed.atom"
http::Handler SitemapHandler(const interfaces::IApp& app);   // "/sitemap.xml"
http::Handler RobotsHandler(const interfaces::IApp& app);    // "/robots.txt"

}  // namespace handler
