#include "internal/services/handler/cached_text.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "lib/http/date.h"
#include "lib/http/negotiation.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"
#include "lib/tmpl/footprint.h"
#include "lib/tmpl/value.h"

namespace handler {
namespace {

// The cache entry holds the answer's Last-Modified (an HTTP date, or "" for
// none); its bytes and ETag are the page kept beside it, sent shared.
constexpr std::string_view kLastModified = "lastModified";

std::string_view LastModified(const tmpl::Value& entry) {
  bool found = false;
  tmpl::Value field = entry.Type().find(entry.Object(), kLastModified, &found);
  return found ? field.AsText() : std::string_view{};
}

void Answer(http::KeptCtx& c, const interfaces::CacheHit& hit, std::string_view contentType) {
  const std::string_view lastModified = LastModified(*hit.value);
  c.SetHeader("ETag", hit.page->etag);
  if (!lastModified.empty()) c.SetHeader("Last-Modified", lastModified);
  c.ContentType(contentType);
  const std::string_view ifNoneMatch = c.Header("If-None-Match");
  const std::string_view ifModifiedSince = c.Header("If-Modified-Since");
  // The stored date counts only for a request that asks by date alone, so
  // only such a request pays for parsing it.
  std::optional<std::time_t> changed;
  if (!lastModified.empty() && text::TrimBlanks(ifNoneMatch).empty() &&
      !text::TrimBlanks(ifModifiedSince).empty()) {
    changed = http::ParseHttpDate(lastModified);
  }
  if (IsFresh(ifNoneMatch, ifModifiedSince, hit.page->etag, changed)) {
    c.Status(http::status::kNotModified);
    c.SendShared(nullptr);
    return;
  }
  c.SendShared(hit.page->body);
}

}  // namespace

bool IsFresh(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
             std::optional<std::time_t> lastModified) {
  if (!text::TrimBlanks(ifNoneMatch).empty()) return http::IfNoneMatchHits(ifNoneMatch, etag);
  if (!lastModified || text::TrimBlanks(ifModifiedSince).empty()) return false;
  std::optional<std::time_t> since = http::ParseHttpDate(text::TrimBlanks(ifModifiedSince));
  return since && *lastModified <= *since;
}

http::Kept SendKeptText(http::KeptCtx& c, interfaces::ICache& cache, std::string_view key,
                        std::string_view contentType) {
  const interfaces::CacheHit hit = cache.Find(key);
  if (!hit.value || !hit.page) return http::Kept::kBuild;
  Answer(c, hit, contentType);
  return http::Kept::kAnswered;
}

error::Expected<void> ServeCachedText(http::Ctx& c, interfaces::ICache& cache, std::string_view key,
                                      std::string_view contentType, const BuildText& build) {
  const std::uint64_t generation = cache.Generation();
  if (SendKeptText(c, cache, key, contentType) == http::Kept::kAnswered) return {};
  ERROR_TRY_ASSIGN(TextAnswer built, build());
  std::string lastModified = built.lastModified ? http::FormatHttpDate(*built.lastModified) : std::string();
  auto entry =
      std::make_shared<const tmpl::Value>(tmpl::Map{{std::string(kLastModified), std::move(lastModified)}});
  auto page = std::make_shared<interfaces::KeptPage>();
  page->etag = http::StrongETag(built.body);
  page->body = std::make_shared<const http::SharedBody>(std::move(built.body));
  interfaces::CacheHit hit{entry, page};
  // Kept unless the generation its reads began in has ended meanwhile (see
  // render.cpp), the page beside the entry unless the entry went meanwhile
  // (or does not fit); this answer is sent from the page either way.
  if (cache.Generation() == generation) {
    cache.Set(std::string(key), entry, tmpl::Footprint(*entry));
    cache.Keep(key, entry, nullptr, page);
  }
  Answer(c, hit, contentType);
  return {};
}

}  // namespace handler
