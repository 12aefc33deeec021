#include "internal/services/handler/cached_text.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "lib/http/date.h"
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

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// If-None-Match compares weakly: "W/" in front of a listed tag is ignored.
bool ListsETag(std::string_view list, std::string_view etag) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item == "*") return true;
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == etag) return true;
  }
  return false;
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

std::string StrongETag(std::string_view body) {
  // FNV-1a over the bytes, with the length beside it.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : body) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag += kHex[(hash >> shift) & 0xF];
  tag += "-" + std::to_string(body.size()) + "\"";
  return tag;
}

bool IsFresh(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
             std::optional<std::time_t> lastModified) {
  if (!Trim(ifNoneMatch).empty()) return ListsETag(ifNoneMatch, etag);
  if (!lastModified || Trim(ifModifiedSince).empty()) return false;
  std::optional<std::time_t> since = http::ParseHttpDate(Trim(ifModifiedSince));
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
  std::string etag = StrongETag(built.body);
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
