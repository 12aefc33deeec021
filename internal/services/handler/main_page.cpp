#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/config/site.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/render.h"

namespace handler {
namespace {

// The render data of the main page: every published article.
error::Expected<tmpl::Map> MainPage(const interfaces::IApp& app, http::Ctx& c) {
  ERROR_TRY_ASSIGN(auto previews, app.GetArticleRepository().GetAllPreview(c.Context()));
  ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
  ERROR_TRY_ASSIGN(auto cardTags, CardTags(app, c, previews));
  tmpl::Map data{
      {"headTitle", config::SiteTitle},       {"headDescription", SiteDescription},
      {"headKeywords", config::SiteKeywords}, {"pageTitle", "Список статей"},
      {"articles", std::move(articles)},      {"cardTags", std::move(cardTags)},
  };
  AddHeadMeta(data, app, "/", "website", std::string(config::SiteTitle), std::string(SiteDescription));
  return data;
}

}  // namespace

http::Handler MainPageHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    return RenderCached(c, app.GetCacheService(), "all-preview-articles", "index",
                        [&] { return MainPage(app, c); });
  };
}

}  // namespace handler
