#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"

namespace handler {
namespace {

constexpr std::string_view kMainPageKey = "all-preview-articles";
constexpr std::string_view kMainPageTemplate = "index";

// The render data of the main page: every published article.
error::Expected<tmpl::Map> MainPage(const interfaces::IApp& app, http::Ctx& c) {
  ERROR_TRY_ASSIGN(auto previews, app.GetArticleRepository().GetAllPreview(c.Context()));
  ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
  ERROR_TRY_ASSIGN(auto cardTags, CardTags(app, c, previews));
  tmpl::Map data{
      {"headTitle", site::SiteTitle},       {"headDescription", site::SiteDescription},
      {"headKeywords", site::SiteKeywords}, {"pageTitle", "Список статей"},
      {"articles", std::move(articles)},    {"cardTags", std::move(cardTags)},
  };
  AddHeadMeta(data, app, "/", "website", std::string(site::SiteTitle), std::string(site::SiteDescription));
  return data;
}

}  // namespace

http::KeptHandler KeptMainPage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) { return SendKeptPage(c, Keeper(app), kMainPageKey, kMainPageTemplate); };
}

http::Handler MainPageHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    return RenderCached(c, Keeper(app), kMainPageKey, kMainPageTemplate, [&] { return MainPage(app, c); });
  };
}

}  // namespace handler
