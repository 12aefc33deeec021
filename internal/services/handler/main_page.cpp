/*
 * Answers the main page's list of articles, whole or split into pages. The kept parts send a page
 * from the cache; the handlers go through RenderCached with a lambda that builds the data from the
 * repository. MainPage and MainPagePage differ in which previews they read, and both end in
 * MainPageOf, so the two forms share their head data and cards. The first page lives at "/" under
 * a key of its own, later ones under a key made from their number, and the kept part and handler
 * of a route must use the same key and template.
 */
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/env/settings.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/publish_time.h"
#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"
#include "lib/http/status.h"

namespace handler {
namespace {

// Holds either the full list or page 1 of the split one, depending on the page size when it was
// built.
constexpr std::string_view kMainPageKey = "all-preview-articles";
constexpr std::string_view kMainPageTemplate = "index";
// Pages from 2 on: "page/" and the number. No other key begins with "p".
constexpr std::string_view kMainPageNKeyPrefix = "page/";

// The render data of the main page listing `previews`, whose canonical
// address is `path`.
error::Expected<tmpl::Map> MainPageOf(const interfaces::IApp& app, http::Ctx& c,
                                      const std::vector<models::ArticlePreview>& previews,
                                      const std::string& path) {
  ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
  ERROR_TRY_ASSIGN(auto cardTags, CardTags(app, c, previews));
  tmpl::Map data{
      {"headTitle", site::SiteTitle},       {"headDescription", site::SiteDescription},
      {"headKeywords", site::SiteKeywords}, {"pageTitle", "Список статей"},
      {"articles", std::move(articles)},    {"cardTags", std::move(cardTags)},
  };
  AddHeadMeta(data, app, path, "website", std::string(site::SiteTitle), std::string(site::SiteDescription));
  return data;
}

// The main page without a page size: every published article.
error::Expected<tmpl::Map> MainPage(const interfaces::IApp& app, http::Ctx& c) {
  ERROR_TRY_ASSIGN(auto previews, app.GetArticleRepository().GetAllPreview(c.Context(), PublishedNow(app)));
  return MainPageOf(app, c, previews, "/");
}

// Page `number` of the main page with `size` articles a page: one count and
// the page's rows. A page beyond the last is not found.
error::Expected<tmpl::Map> MainPagePage(const interfaces::IApp& app, http::Ctx& c, std::int64_t number,
                                        std::int64_t size) {
  const interfaces::IArticleRepository& articles = app.GetArticleRepository();
  // Taken once for both reads, so that the count and the rows apply the same bound. Two separate
  // values could let an article published in between shift the rows against the count.
  const models::PublishedBy now = PublishedNow(app);
  ERROR_TRY_ASSIGN(const std::int64_t total, articles.CountPublished(c.Context(), now));
  const std::optional<Page> page = PageOf(number, total, size);
  if (!page) return std::unexpected(http::NewError(http::status::kNotFound));
  ERROR_TRY_ASSIGN(auto previews, articles.GetPreviewPage(c.Context(), now, page->size, page->Offset()));
  ERROR_TRY_ASSIGN(tmpl::Map data, MainPageOf(app, c, previews, PagePath("/", page->number)));
  AddPager(data, *page, "/");
  return data;
}

// Read through `app` while a request is served, not when the handler is made. Above 0 the list is
// split; otherwise "/" shows every published article.
std::int64_t PageSize(const interfaces::IApp& app) {
  return app.GetEnvService().GetSettings().pageSize.value;
}

}  // namespace

http::KeptHandler KeptMainPage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) { return SendKeptPage(c, Keeper(app), kMainPageKey, kMainPageTemplate); };
}

http::Handler MainPageHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::int64_t size = PageSize(app);
    // The lambda holds the local `size` by reference, so it must not be kept or run after this
    // function returns.
    return RenderCached(c, Keeper(app), kMainPageKey, kMainPageTemplate,
                        [&] { return size > 0 ? MainPagePage(app, c, 1, size) : MainPage(app, c); });
  };
}

http::KeptHandler KeptMainPageN(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    const std::string_view n = c.Params("n");
    // Not a page number: no page of this route, so the not-found page answers.
    if (!ParsePageNumber(n)) return http::Kept::kNext;
    // The key is the prefix and the number as sent, "page/2" for 2. The temporary CacheKey lives
    // until the call ends, which keeps the view into it valid meanwhile.
    return SendKeptPage(c, Keeper(app), CacheKey(kMainPageNKeyPrefix, n).View(), kMainPageTemplate);
  };
}

http::Handler MainPageNHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::optional<std::int64_t> number = ParsePageNumber(c.Params("n"));
    if (!number) return std::unexpected(http::NewError(http::status::kNotFound));
    // Answered before RenderCached, so nothing is kept under "page/1" and the first page has one
    // address. KeptMainPageN therefore finds no page for 1 and leaves the redirect to this
    // handler.
    if (*number == 1) return c.Redirect("/", http::status::kMovedPermanently);
    // Named rather than temporary, because the view passed on points into this object's own
    // storage.
    const CacheKey key(kMainPageNKeyPrefix, c.Params("n"));
    return RenderCached(c, Keeper(app), key.View(), kMainPageTemplate,
                        [&] { return MainPagePage(app, c, *number, PageSize(app)); });
  };
}

}  // namespace handler
