#include <optional>
#include <span>
#include <vector>

#include "internal/interfaces/blog_index.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/services/feed/xml_text.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/render.h"
#include "internal/services/handler/slug.h"
#include "internal/services/site/site.h"
#include "lib/http/status.h"
#include "lib/text/percent.h"

namespace handler {

error::Expected<tmpl::Map> ArticlePageData(const interfaces::IApp& app, http::Ctx& c,
                                           const models::Article& stored) {
  ERROR_TRY_ASSIGN(auto article, mapper::ConvertArticleModelToDTO(stored));
  // The sidebar is the same on every article page: it comes from the blog
  // index, read once per cache generation, so a page reads only its own rows.
  ERROR_TRY_ASSIGN(const std::shared_ptr<const interfaces::BlogIndex> index,
                   app.GetBlogIndex().Get(c.Context()));

  // A published article's own tags are in the index's links too; only
  // others (a draft's preview) read them.
  std::optional<std::vector<dto::TagDTO>> ownTags = index->TagsOf(stored.ID);
  if (!ownTags) {
    const std::int64_t id = stored.ID;
    ERROR_TRY_ASSIGN(auto tagsOf, app.GetTagRepository().GetByArticleIDs(c.Context(), std::span(&id, 1)));
    ownTags = mapper::ConvertTagModelsToDTO(tagsOf[stored.ID]);
  }
  ERROR_TRY_ASSIGN(std::string publishedTime, feed::StoredTimeToRFC3339(stored.PublishTime));

  std::string pageTitle = "Статья<br>" + article.Title;
  std::string headDescription = article.MetaDescription;
  std::string headKeywords = article.MetaKeywords;
  // A link preview wants some description: the teaser stands in for a missing one.
  std::string ogDescription = !headDescription.empty() ? headDescription : stored.PreviewText.String;
  std::string ogTitle = article.Title;
  std::string ogImage = AbsoluteAddress(app.GetSiteAddress(), article.Image);
  tmpl::Map data{
      {"headTitle", site::SiteTitle},
      {"headDescription", std::move(headDescription)},
      {"headKeywords", std::move(headKeywords)},
      {"pageTitle", std::move(pageTitle)},
      {"article", std::move(article)},
      {"sidebarArticles", index->newest},
      {"sidebarTags", index->usedTags},
      {"articleTags", std::move(*ownTags)},
      {"publishedTime", std::move(publishedTime)},
      {"ogImage", std::move(ogImage)},
  };
  AddHeadMeta(data, app, "/article/" + text::EscapePathSegment(stored.URL), "article", std::move(ogTitle),
              std::move(ogDescription));
  return data;
}

namespace {
constexpr std::string_view kArticleKeyPrefix = "article";
constexpr std::string_view kArticleTemplate = "article";
}  // namespace

http::KeptHandler KeptArticlePage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    const PageKeeper keeper = Keeper(app);
    return SendKeptPage(c, keeper, SlugKey(keeper.cache, kArticleKeyPrefix, c.Params("article")).View(),
                        kArticleTemplate);
  };
}

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const auto plan = [&app, &c]() -> error::Expected<PagePlan> {
      ERROR_TRY_ASSIGN(auto stored,
                       NotFoundIfNoRows(ReadBySlug(c.Params("article"), [&](std::string_view slug) {
                         return app.GetArticleRepository().GetByURL(c.Context(), slug);
                       })));
      // The database matches slugs regardless of letter case, and a slug
      // may come escaped, so the page is kept under the slug as stored:
      // every spelling shares one entry, and spellings from outside
      // cannot grow the cache.
      std::string key = std::string(kArticleKeyPrefix) + stored.URL;
      return PagePlan{std::move(key),
                      [&app, &c, article = std::move(stored)]() -> error::Expected<tmpl::Map> {
                        // A draft is no page for readers; the author previews it elsewhere.
                        if (!article.IsActive)
                          return std::unexpected(http::NewError(http::status::kNotFound));
                        return ArticlePageData(app, c, article);
                      }};
    };
    const PageKeeper keeper = Keeper(app);
    const SlugKey key(keeper.cache, kArticleKeyPrefix, c.Params("article"));
    return RenderCached(c, keeper, key.View(), kArticleTemplate, plan);
  };
}

}  // namespace handler
