#include "internal/services/handler/error_page.h"

#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"
#include "lib/tmpl/value.h"

namespace handler {
namespace {

constexpr std::string_view kNotFoundKey = "not-found-page";
constexpr std::string_view kErrorTemplate = "error";

tmpl::Map NotFoundData() {
  return tmpl::Map{
      {"pageTitle", "Страница не найдена"},
      {"code", 404},
      {"text", "Запрашиваемая вами страница не найдена"},
      {"headTitle", site::SiteTitle},
  };
}

}  // namespace

http::Kept SendKeptNotFoundPage(http::KeptCtx& c, const interfaces::IApp& app) {
  return SendKeptPage(c, Keeper(app), kNotFoundKey, kErrorTemplate);
}

error::Expected<void> RenderNotFoundPage(http::Ctx& c, const interfaces::IApp& app) {
  return RenderCached(c, Keeper(app), kNotFoundKey, kErrorTemplate,
                      [] { return error::Expected<tmpl::Map>(NotFoundData()); });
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
