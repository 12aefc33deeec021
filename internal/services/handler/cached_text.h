#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"

namespace handler {

// A machine-readable answer (feed, sitemap, robots.txt): its bytes and the
// time its content last changed, when it has one.
struct TextAnswer {
  std::string body;
  std::optional<std::time_t> lastModified;
};
using BuildText = std::function<error::Expected<TextAnswer>()>;

// Whether a request with these If-None-Match and If-Modified-Since headers
// already holds the answer tagged `etag` and last changed at `lastModified`.
// If-None-Match, when sent, decides alone; "*" matches any answer.
bool IsFresh(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
             std::optional<std::time_t> lastModified);

// The kept part of such an answer: the one kept under `key` (304 when the
// client's copy is fresh); kBuild when the key holds none.
http::Kept SendKeptText(http::KeptCtx& c, interfaces::ICache& cache, std::string_view key,
                        std::string_view contentType);

// The build part: the answer kept under `key`, or on a miss the built one,
// stored under `key` first; the page cache's FlushAll empties these with the
// pages. A failed build stores nothing and returns its error.
error::Expected<void> ServeCachedText(http::Ctx& c, interfaces::ICache& cache, std::string_view key,
                                      std::string_view contentType, const BuildText& build);

}  // namespace handler
