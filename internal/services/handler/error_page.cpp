#include "internal/services/handler/error_page.h"

#include <memory>
#include <string>

#include "internal/interfaces/blog_index.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"
#include "lib/tmpl/value.h"

namespace handler {
namespace {

constexpr std::string_view kNotFoundKey = "not-found-page";
constexpr std::string_view kErrorTemplate = "error";

// The not-found page, offering the newest articles and the tag index when
// `index` is there.
tmpl::Map NotFoundData(const interfaces::BlogIndex* index) {
  tmpl::Map data{
      {"pageTitle", "Страница не найдена"},
      {"code", 404},
      {"text", "Запрашиваемая вами страница не найдена"},
      {"headTitle", site::SiteTitle},
  };
  if (index) {
    data.emplace("newestArticles", index->newest);
    data.emplace("tagIndexURL", std::string(kTagIndexPath));
  }
  return data;
}

}  // namespace

http::Kept SendKeptNotFoundPage(http::KeptCtx& c, const interfaces::IApp& app) {
  return SendKeptPage(c, Keeper(app), kNotFoundKey, kErrorTemplate);
}

error::Expected<void> RenderNotFoundPage(http::Ctx& c, const interfaces::IApp& app) {
  // Never a read for a missing page: the blog index only when a page has
  // built it already. Without it the page is not kept, so that it offers
  // the articles as soon as the index is there.
  const std::shared_ptr<const interfaces::BlogIndex> index = app.GetBlogIndex().Peek();
  if (!index) return Render(c, app.GetViews(), kErrorTemplate, NotFoundData(nullptr), "_layout");
  return RenderCached(c, Keeper(app), kNotFoundKey, kErrorTemplate,
                      [&index] { return error::Expected<tmpl::Map>(NotFoundData(index.get())); });
}

error::Expected<void> RenderInternalErrorPage(http::Ctx& c, const interfaces::IApp& app) {
  tmpl::Map renderData{
      {"pageTitle", "Внутренняя ошибка"},
      {"code", 500},
      {"text", "Внутренняя ошибка сервера, идем исправлять..."},
      {"headTitle", site::SiteTitle},
  };
  return Render(c, app.GetViews(), kErrorTemplate, std::move(renderData), "_layout");
}

}  // namespace handler
