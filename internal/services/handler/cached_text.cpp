#include "internal/services/handler/cached_text.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "lib/http/date.h"
#include "lib/http/negotiation.h"
#include "lib/text/ascii.h"
#include "lib/tmpl/footprint.h"
#include "lib/tmpl/value.h"

namespace handler {
namespace {

// The cache entry: the answer's bytes with its validators, made once.
constexpr std::string_view kBody = "body";
constexpr std::string_view kETag = "etag";
constexpr std::string_view kLastModified = "lastModified";  // an HTTP date, or "" for none

std::string_view Field(const tmpl::Value& entry, std::string_view name) {
  bool found = false;
  tmpl::Value field = entry.Type().find(entry.Object(), name, &found);
  return found ? field.AsText() : std::string_view{};
}

error::Expected<void> Answer(http::Ctx& c, const tmpl::Value& entry, std::string_view contentType) {
  const std::string_view etag = Field(entry, kETag);
  const std::string_view lastModified = Field(entry, kLastModified);
  c.Set("ETag", etag);
  if (!lastModified.empty()) c.Set("Last-Modified", lastModified);
  c.ContentType(contentType);
  std::optional<std::time_t> changed;
  if (!lastModified.empty()) changed = http::ParseHttpDate(lastModified);
  if (IsFresh(c.Get("If-None-Match"), c.Get("If-Modified-Since"), etag, changed)) {
    c.Status(304);
    return c.Send(std::string());
  }
  return c.Send(std::string(Field(entry, kBody)));
}

}  // namespace

bool IsFresh(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
             std::optional<std::time_t> lastModified) {
  if (!text::TrimBlanks(ifNoneMatch).empty()) return http::IfNoneMatchHits(ifNoneMatch, etag);
  if (!lastModified || text::TrimBlanks(ifModifiedSince).empty()) return false;
  std::optional<std::time_t> since = http::ParseHttpDate(text::TrimBlanks(ifModifiedSince));
  return since && *lastModified <= *since;
}

std::optional<error::Expected<void>> AnswerCachedText(http::Ctx& c, interfaces::ICache& cache,
                                                      std::string_view key, std::string_view contentType) {
  interfaces::CacheValue hit = cache.Get(key);
  if (!hit) return std::nullopt;
  return Answer(c, *hit, contentType);
}

error::Expected<void> ServeCachedText(http::Ctx& c, interfaces::ICache& cache, std::string_view key,
                                      std::string_view contentType, const BuildText& build) {
  if (interfaces::CacheValue hit = cache.Get(key)) return Answer(c, *hit, contentType);
  ERROR_TRY_ASSIGN(TextAnswer built, build());
  std::string etag = http::StrongETag(built.body);
  std::string lastModified = built.lastModified ? http::FormatHttpDate(*built.lastModified) : std::string();
  auto entry = std::make_shared<const tmpl::Value>(tmpl::Map{
      {std::string(kBody), std::move(built.body)},
      {std::string(kETag), std::move(etag)},
      {std::string(kLastModified), std::move(lastModified)},
  });
  cache.Set(std::string(key), entry, tmpl::Footprint(*entry));
  return Answer(c, *entry, contentType);
}

}  // namespace handler
