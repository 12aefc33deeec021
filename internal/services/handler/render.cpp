#include "internal/services/handler/render.h"

#include <cstdint>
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
// How long a page that read the clock to the second, or used its time in a
// way the engine cannot tell, is sent again: its "now" is never older.
constexpr auto kTimeDependentLife = std::chrono::seconds(1);

// Until when a page rendered now shows the clock's time as it stands: for
// ever when it read no clock, until New Year when it showed only the year
// of "now" (the footer's), and so on.
KeptPage::Clock::time_point Expiry(const tmpl::RenderInfo& info) {
  const auto now = KeptPage::Clock::now();
  if (!info.time_dependent) return KeptPage::Clock::time_point::max();
  if (info.time_unit == tmpl::TimeUnit::kSecond) return now + kTimeDependentLife;
  const auto wallNow = std::chrono::system_clock::now();
  return now + std::chrono::duration_cast<KeptPage::Clock::duration>(
                   tmpl::NextChange(info.time_unit, wallNow) - wallNow);
}

// Where a page's entry is and what it held when it was found.
struct Entry {
  const PageKeeper& keeper;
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
  page->expires = Expiry(info);
  return page;
}

// `page` with its gzip copy; null when compression failed.
KeptPageHandle Gzipped(const KeptPageHandle& page) {
  if (page->gzip) return page;
  auto packed = http::Gzip(page->body->View());
  if (!packed) return nullptr;
  auto withGzip = std::make_shared<KeptPage>(*page);
  withGzip->gzipETag = http::StrongETag(page->body->View(), "-gz");
  withGzip->gzip = std::make_shared<const http::SharedBody>(std::move(*packed));
  return withGzip;
}

// The page's gzip copy, made (and kept, when the entry still holds this
// page) on first demand. Null when compression failed: the plain page serves.
KeptPageHandle WithGzip(Entry& entry, const KeptPageHandle& page) {
  KeptPageHandle packed = Gzipped(page);
  if (packed && packed != page) entry.keeper.cache.Keep(entry.key, entry.hit.value, page, packed);
  return packed;
}

// The entry's data rendered as page `name`, to be kept in place of `old`.
error::Expected<KeptPageHandle> RenderPage(const tmpl::Engine& views, const tmpl::Value& data,
                                           std::string_view name, const KeptPageHandle& old) {
  std::string out;
  tmpl::RenderInfo info;
  ERROR_TRY(views.Render(out, name, data, kLayout, info));
  return MakePage(std::move(out), info, old);
}

// A renewal, on the refresher's thread: the stale page rendered again and
// kept in its place, gzipped too when the stale one was. A failed render
// keeps the stale page, whose renewal a later request claims again
// (ICache::ClaimRenewal).
void Renew(const PageKeeper& keeper, const std::string& key, const interfaces::CacheHit& stale,
           const std::string& name) {
  auto fresh = RenderPage(keeper.views, *stale.value, name, stale.page);
  if (!fresh) return;
  KeptPageHandle page = std::move(*fresh);
  if (stale.page->gzip && !page->gzip) {
    if (KeptPageHandle packed = Gzipped(page)) page = std::move(packed);
  }
  keeper.cache.Keep(key, stale.value, stale.page, std::move(page));
}

// Serves the entry's kept page, rendering it from the entry's data first
// when none is kept or it has expired. A failed render keeps nothing.
error::Expected<void> ServeEntry(http::Ctx& c, Entry entry, std::string_view name) {
  KeptPageHandle page = entry.hit.page;
  if (!page || !page->FreshAt(KeptPage::Clock::now())) {
    ERROR_TRY_ASSIGN(KeptPageHandle fresh, RenderPage(entry.keeper.views, *entry.hit.value, name, page));
    // Lost races and replaced entries keep nothing; this answer is right either way.
    entry.keeper.cache.Keep(entry.key, entry.hit.value, page, fresh);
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

// Builds the page's data and stores it under `key` before rendering it,
// unless the generation its reads began in (`generation`) has ended
// meanwhile: what they read may be what that end was for (a write, a
// scheduled article's time), so the page answers this request only.
error::Expected<void> BuildStoreAndRender(http::Ctx& c, const PageKeeper& keeper, std::uint64_t generation,
                                          std::string key, std::string_view name, const BuildData& build) {
  ERROR_TRY_ASSIGN(tmpl::Map data, build());
  // Shared from here on and never changed again: charged once at its
  // estimated size and handed to every later request as it is.
  auto shared = std::make_shared<const tmpl::Value>(std::move(data));
  if (keeper.cache.Generation() == generation) keeper.cache.Set(key, shared, tmpl::Footprint(*shared));
  return ServeEntry(c, Entry{keeper, key, interfaces::CacheHit{shared, nullptr}}, name);
}

}  // namespace

PageKeeper Keeper(const interfaces::IApp& app) {
  return PageKeeper{app.GetCacheService(), app.GetViews(), app.GetRefresher()};
}

http::Kept SendKeptPage(http::KeptCtx& c, const PageKeeper& keeper, std::string_view key,
                        std::string_view name) {
  interfaces::CacheHit hit = keeper.cache.Find(key);
  if (!hit.page) return http::Kept::kBuild;
  const bool gzip = http::AcceptsGzip(c.Header("Accept-Encoding"));
  if (gzip && !hit.page->gzip) return http::Kept::kBuild;  // compressing is a build's work
  if (!hit.page->FreshAt(KeptPage::Clock::now()) && keeper.cache.ClaimRenewal(key, hit.page)) {
    // The stale page answers now; if the queue is full, a later request
    // claims the renewal again once the claim has lapsed.
    (void)keeper.refresher.Post([keeper, key = std::string(key), stale = hit, name = std::string(name)] {
      Renew(keeper, key, stale, name);
    });
  }
  SendPage(c, *hit.page, gzip);
  return http::Kept::kAnswered;
}

error::Expected<void> RenderCached(http::Ctx& c, const PageKeeper& keeper, std::string_view key,
                                   std::string_view name, const PlanPage& plan) {
  const std::uint64_t generation = keeper.cache.Generation();
  if (interfaces::CacheHit hit = keeper.cache.Find(key); hit.value)
    return ServeEntry(c, Entry{keeper, key, hit}, name);
  ERROR_TRY_ASSIGN(PagePlan page, plan());
  if (page.key != key) {
    if (interfaces::CacheHit hit = keeper.cache.Find(page.key); hit.value)
      return ServeEntry(c, Entry{keeper, page.key, hit}, name);
  }
  return BuildStoreAndRender(c, keeper, generation, std::move(page.key), name, page.build);
}

error::Expected<void> RenderCached(http::Ctx& c, const PageKeeper& keeper, std::string_view key,
                                   std::string_view name, const BuildData& build) {
  const std::uint64_t generation = keeper.cache.Generation();
  if (interfaces::CacheHit hit = keeper.cache.Find(key); hit.value)
    return ServeEntry(c, Entry{keeper, key, hit}, name);
  return BuildStoreAndRender(c, keeper, generation, std::string(key), name, build);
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
