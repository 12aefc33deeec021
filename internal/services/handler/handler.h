#pragma once

#include <cstddef>
#include <string_view>

#include "internal/interfaces/app.h"
#include "lib/http/handler.h"
#include "lib/http/kept.h"

namespace handler {

// The number of newest articles in an article page's sidebar.
inline constexpr std::size_t maxArticlesCount = 3;

// The address of the tag index, which the not-found page offers (the
// layout's header links it as well).
inline constexpr std::string_view kTagIndexPath = "/tag";

// The public pages, each a route of two parts. The Kept... part answers on
// the I/O thread with the page kept in the page cache; the ...Handler
// factory returns the request function that runs when none is kept: it
// reaches the services through `app` when it runs, serves the render data
// from the page cache when it is there, and otherwise builds it from the
// stores, caches it and renders it inside "_layout".
http::Handler MainPageHandler(const interfaces::IApp& app);  // "/"
http::Handler ArticleHandler(const interfaces::IApp& app);   // "/article/:article"
http::Handler TagHandler(const interfaces::IApp& app);       // "/tag/:tag"
http::KeptHandler KeptMainPage(const interfaces::IApp& app);
http::KeptHandler KeptArticlePage(const interfaces::IApp& app);
http::KeptHandler KeptTagPage(const interfaces::IApp& app);
// The tag index: every tag with published articles, most used first.
http::Handler TagIndexHandler(const interfaces::IApp& app);  // "/tag"
http::KeptHandler KeptTagIndex(const interfaces::IApp& app);

// With a page size (PAGE_SIZE), "/" and "/tag/:tag" are the first pages of
// their lists and these the next ones; N = 1 answers 301 with the first
// page's address, and an N that is not a plain positive number or is beyond
// the last page gets the not-found page.
http::Handler MainPageNHandler(const interfaces::IApp& app);  // "/page/:n"
http::Handler TagPageNHandler(const interfaces::IApp& app);   // "/tag/:tag/page/:n"
http::KeptHandler KeptMainPageN(const interfaces::IApp& app);
http::KeptHandler KeptTagPageN(const interfaces::IApp& app);

// The machine-readable answers, kept in the page cache like the pages and
// answered with 304 when the client's copy (ETag, Last-Modified) is fresh.
http::Handler SiteFeedHandler(const interfaces::IApp& app);  // "/feed.atom"
http::Handler TagFeedHandler(const interfaces::IApp& app);   // "/tag/:tag/feed.atom"
http::Handler SitemapHandler(const interfaces::IApp& app);   // "/sitemap.xml"
http::Handler RobotsHandler(const interfaces::IApp& app);    // "/robots.txt"
http::KeptHandler KeptSiteFeed(const interfaces::IApp& app);
http::KeptHandler KeptTagFeed(const interfaces::IApp& app);
http::KeptHandler KeptSitemap(const interfaces::IApp& app);
http::KeptHandler KeptRobots(const interfaces::IApp& app);

// The results of a full-text search, "/search?q=...&page=N", 10 a page; never
// kept in the page cache. Page N follows the lists' rules: 1 answers 301
// with the address without it, anything else that is not a page of the
// results gets the not-found page. While the index is first built it
// answers 503 with Retry-After.
http::Handler SearchHandler(const interfaces::IApp& app);  // "/search"

}  // namespace handler
