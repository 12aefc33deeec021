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

// Answers from the cache entry under `key` when there is one (304 when the
// client's copy is fresh) and returns the send's result; nothing when the
// key holds no entry.
std::optional<error::Expected<void>> AnswerCachedText(http::Ctx& c, interfaces::ICache& cache,
                                                      std::string_view key, std::string_view contentType);

// The cached answer under `key`, or on a miss the built one, stored under
// `key` first; the page cache's FlushAll empties these with the pages. A
// failed build stores nothing and returns its error.
error::Expected<void> ServeCachedText(http::Ctx& c, interfaces::ICache& cache, std::string_view key,
                                      std::string_view contentType, const BuildText& build);

}  // namespace handler
