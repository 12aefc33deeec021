#include "internal/services/handler/render.h"

#include <memory>
#include <utility>

#include "lib/http/negotiation.h"
#include "lib/http/status.h"
#include "lib/tmpl/engine.h"
#include "lib/tmpl/footprint.h"

namespace handler {
namespace {

using interfaces::KeptPage;
using interfaces::KeptPageHandle;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kLayout = "_layout";
// How long a page that read the clock is sent again: its "now" is never older.
constexpr auto kTimeDependentLife = std::chrono::seconds(1);

// Where a page's entry is and what it held when it was found.
struct Entry {
  interfaces::ICache& cache;
  std::string_view key;
  interfaces::CacheHit hit;
};

// Sends `page`, gzipped when `gzip` (its copy is made). Only a 200 answer is
// tagged and revalidated: a conditional request never turns an error page
// into 304.
void SendPage(http::KeptCtx& c, const KeptPage& page, bool gzip) {
  c.ContentType(kHtml);
  c.Vary("Accept-Encoding");
  const std::string& etag = gzip ? page.gzipETag : page.etag;
  if (gzip) c.SetHeader("Content-Encoding", "gzip");
  if (c.ResponseStatus() == http::status::kOk) {
    c.SetHeader("ETag", etag);
    if (std::string_view tags = c.Header("If-None-Match");
        !tags.empty() && http::IfNoneMatchHits(tags, etag)) {
      c.Status(http::status::kNotModified);
      c.SendShared(nullptr);
      return;
    }
  }
  c.SendShared(gzip ? page.gzip : page.body);
}

// The page made of `out`; when its bytes are those of `old`, the old page's
// tags and gzip copy are taken over rather than made again.
KeptPageHandle MakePage(std::string out, const tmpl::RenderInfo& info, const KeptPageHandle& old) {
  auto page = std::make_shared<KeptPage>();
  if (old && old->body->View() == out) {
    *page = *old;
  } else {
    page->etag = http::StrongETag(out);
    page->body = std::make_shared<const http::SharedBody>(std::move(out));
  }
  page->expires =
      info.time_dependent ? KeptPage::Clock::now() + kTimeDependentLife : KeptPage::Clock::time_point::max();
  return page;
}

// The page's gzip copy, made (and kept, when the entry still holds this
// page) on first demand. Null when compression failed: the plain page serves.
KeptPageHandle WithGzip(Entry& entry, const KeptPageHandle& page) {
  if (page->gzip) return page;
  auto packed = http::Gzip(page->body->View());
  if (!packed) return nullptr;
  auto withGzip = std::make_shared<KeptPage>(*page);
  withGzip->gzipETag = http::StrongETag(page->body->View(), "-gz");
  withGzip->gzip = std::make_shared<const http::SharedBody>(std::move(*packed));
  KeptPageHandle shared = std::move(withGzip);
  entry.cache.Keep(entry.key, entry.hit.value, page, shared);
  return shared;
}

// Serves the entry's kept page, rendering it from the entry's data first
// when none is kept or it has expired. A failed render keeps nothing.
error::Expected<void> ServeEntry(http::Ctx& c, const tmpl::Engine& views, Entry entry,
                                 std::string_view name) {
  KeptPageHandle page = entry.hit.page;
  if (!page || !page->FreshAt(KeptPage::Clock::now())) {
    std::string out;
    tmpl::RenderInfo info;
    ERROR_TRY(views.Render(out, name, *entry.hit.value, kLayout, info));
    KeptPageHandle fresh = MakePage(std::move(out), info, page);
    // Lost races and replaced entries keep nothing; this answer is right either way.
    entry.cache.Keep(entry.key, entry.hit.value, page, fresh);
    entry.hit.page = fresh;
    page = std::move(fresh);
  }
  bool gzip = false;
  if (http::AcceptsGzip(c.Header("Accept-Encoding"))) {
    if (KeptPageHandle packed = WithGzip(entry, page)) {
      page = std::move(packed);
      gzip = true;
    }
  }
  SendPage(c, *page, gzip);
  return {};
}

// Builds the page's data and stores it under `key` before rendering it.
error::Expected<void> BuildStoreAndRender(http::Ctx& c, interfaces::ICache& cache, const tmpl::Engine& views,
                                          std::string key, std::string_view name, const BuildData& build) {
  ERROR_TRY_ASSIGN(tmpl::Map data, build());
  // Shared from here on and never changed again: charged once at its
  // estimated size and handed to every later request as it is.
  auto shared = std::make_shared<const tmpl::Value>(std::move(data));
  cache.Set(key, shared, tmpl::Footprint(*shared));
  return ServeEntry(c, views, Entry{cache, key, interfaces::CacheHit{shared, nullptr}}, name);
}

}  // namespace

http::Kept SendKeptPage(http::KeptCtx& c, interfaces::ICache& cache, std::string_view key) {
  const interfaces::CacheHit hit = cache.Find(key);
  if (!hit.page || !hit.page->FreshAt(KeptPage::Clock::now())) return http::Kept::kBuild;
  const bool gzip = http::AcceptsGzip(c.Header("Accept-Encoding"));
  if (gzip && !hit.page->gzip) return http::Kept::kBuild;  // compressing is a build's work
  SendPage(c, *hit.page, gzip);
  return http::Kept::kAnswered;
}

error::Expected<void> RenderCached(http::Ctx& c, interfaces::ICache& cache, const tmpl::Engine& views,
                                   std::string_view key, std::string_view name, const PlanPage& plan) {
  if (interfaces::CacheHit hit = cache.Find(key); hit.value)
    return ServeEntry(c, views, Entry{cache, key, hit}, name);
  ERROR_TRY_ASSIGN(PagePlan page, plan());
  if (page.key != key) {
    if (interfaces::CacheHit hit = cache.Find(page.key); hit.value)
      return ServeEntry(c, views, Entry{cache, page.key, hit}, name);
  }
  return BuildStoreAndRender(c, cache, views, std::move(page.key), name, page.build);
}

error::Expected<void> RenderCached(http::Ctx& c, interfaces::ICache& cache, const tmpl::Engine& views,
                                   std::string_view key, std::string_view name, const BuildData& build) {
  if (interfaces::CacheHit hit = cache.Find(key); hit.value)
    return ServeEntry(c, views, Entry{cache, key, hit}, name);
  return BuildStoreAndRender(c, cache, views, std::string(key), name, build);
}

error::Expected<void> Render(http::Ctx& c, const tmpl::Engine& views, std::string_view name, tmpl::Map data,
                             std::string_view layout) {
  const tmpl::Value value(std::move(data));
  std::string page;
  ERROR_TRY(views.Render(page, name, value, layout));
  c.ContentType(kHtml);
  return c.Send(std::move(page));
}

}  // namespace handler
