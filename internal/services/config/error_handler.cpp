#include <string>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "internal/services/config/config.h"
#include "internal/services/config/error_status.h"
#include "internal/services/config/site.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"
#include "lib/logger/escape.h"
#include "lib/logger/logger.h"
#include "lib/tmpl/value.h"

namespace config {
namespace {

// The not-found page's entry in the page cache: its data never changes, so
// its page is rendered once and kept like the public pages.
constexpr std::string_view kNotFoundKey = "not-found-page";

tmpl::Map NotFoundData() {
  return tmpl::Map{
      {"pageTitle", "Страница не найдена"},
      {"code", 404},
      {"text", "Запрашиваемая вами страница не найдена"},
      {"headTitle", SiteTitle},
  };
}

}  // namespace

http::ErrorHandler initErrorHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c, const error::Error& err) -> error::Expected<void> {
    const std::string& errText = err.Text();
    const int errCode = err.Status().value_or(500);
    c.Status(ErrorPageStatus(c.ResponseStatus(), errCode));
    if (errCode == 404) {
      return handler::RenderCached(c, app.GetCacheService(), kNotFoundKey, "error",
                                   [] { return error::Expected<tmpl::Map>(NotFoundData()); });
    }
    // Logging, mail and rendering are work for a worker.
    if (c.Inline()) return c.Defer();

    if (!errText.empty()) {
      interfaces::IMailer& mailer = app.GetMailerService();
      const interfaces::IEnv& env = app.GetEnvService();
      std::string subject = "Ошибка на сайте " + std::string(DomainName);
      std::string text = "Код: " + std::to_string(errCode) + "\r\n" + "Текст: " + errText;
      // Logged as well, so that a site without mail settings still records its failures.
      logger::PrintLimited("request failed: code " + std::to_string(errCode) + ": " +
                           logger::OneLine(errText));
      if (auto sendErr = mailer.Send(env.GetAdminEmail(), subject, text); !sendErr) {
        logger::Print(sendErr.error().Text());
      }
    }
    tmpl::Map renderData{
        {"pageTitle", "Внутренняя ошибка"},
        {"code", 500},
        {"text", "Внутренняя ошибка сервера, идем исправлять..."},
        {"headTitle", SiteTitle},
    };
    const tmpl::Value data(std::move(renderData));
    return c.Render("error", http::ViewData(data), "_layout");
  };
}

}  // namespace config
