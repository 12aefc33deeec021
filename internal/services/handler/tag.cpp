#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/feed/atom.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/render.h"
#include "internal/services/handler/slug.h"
#include "internal/services/site/site.h"

namespace handler {
namespace {

// The render data of the page of `tag`: its published articles.
error::Expected<tmpl::Map> TagPage(const interfaces::IApp& app, http::Ctx& c, const models::Tag& tag) {
  ERROR_TRY_ASSIGN(auto previews, app.GetArticleRepository().GetPreviewByTagID(c.Context(), tag.ID));
  ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
  ERROR_TRY_ASSIGN(auto cardTags, CardTags(app, c, previews));
  const feed::Feed tagFeed = feed::TagFeed(tag);
  std::string description = "статьи с тегом " + tag.Tag;
  tmpl::Map data{
      {"headTitle", site::SiteTitle},
      {"headDescription", description},
      {"headKeywords", "программирование, статьи, блог, " + tag.Tag},
      {"pageTitle", "Тег<br>" + tag.Tag},
      {"articles", std::move(articles)},
      {"cardTags", std::move(cardTags)},
      {"tagFeedURL", app.GetSiteAddress() + tagFeed.SelfPath},
  };
  AddHeadMeta(data, app, tagFeed.AlternatePath, "website", "Тег «" + tag.Tag + "»", std::move(description));
  return data;
}

constexpr std::string_view kTagKeyPrefix = "tag";
constexpr std::string_view kTagTemplate = "tag";

}  // namespace

http::KeptHandler KeptTagPage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    const PageKeeper keeper = Keeper(app);
    return SendKeptPage(c, keeper, SlugKey(keeper.cache, kTagKeyPrefix, c.Params("tag")).View(),
                        kTagTemplate);
  };
}

http::Handler TagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const auto plan = [&app, &c]() -> error::Expected<PagePlan> {
      ERROR_TRY_ASSIGN(auto stored, NotFoundIfNoRows(ReadBySlug(c.Params("tag"), [&](std::string_view slug) {
                         return app.GetTagRepository().GetByURL(c.Context(), slug);
                       })));
      // Kept under the slug as stored, like the article page: one entry
      // for every spelling the database's case-insensitive match accepts.
      std::string key = std::string(kTagKeyPrefix) + stored.URL;
      return PagePlan{std::move(key), [&app, &c, tag = std::move(stored)] { return TagPage(app, c, tag); }};
    };
    const PageKeeper keeper = Keeper(app);
    const SlugKey key(keeper.cache, kTagKeyPrefix, c.Params("tag"));
    return RenderCached(c, keeper, key.View(), kTagTemplate, plan);
  };
}

}  // namespace handler
