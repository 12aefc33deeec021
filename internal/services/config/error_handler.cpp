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

}  // namespace

http::ErrorHandler initErrorHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c, const error::Error& err) -> error::Expected<void> {
    const std::string& errText = err.Text();
    const int errCode = err.Status().value_or(500);

    tmpl::Map renderData;
    if (errCode == 404) {
      renderData["pageTitle"] = "Страница не найдена";
      renderData["code"] = 404;
      renderData["text"] = "Запрашиваемая вами страница не найдена";
    } else {
      renderData["pageTitle"] = "Внутренняя ошибка";
      renderData["code"] = 500;
      renderData["text"] = "Внутренняя ошибка сервера, идем исправлять...";
      if (!errText.empty()) {
        interfaces::IMailer& mailer = app.GetMailerService();
        const interfaces::IEnv& env = app.GetEnvService();
        std::string subject = "Ошибка на сайте " + std::string(DomainName);
        std::string text = "Код: " + std::to_string(errCode) + "\r\n" + "Текст: " + errText;
        // Logged as well, so that a site without mail settings still records its failures.
        logger::Print("request failed: code " + std::to_string(errCode) + ": " + logger::OneLine(errText));
        if (auto sendErr = mailer.Send(env.GetAdminEmail(), subject, text); !sendErr) {
          logger::Print(sendErr.error().Text());
        }
      }
    }
    renderData["headTitle"] = SiteTitle;
    c.Status(ErrorPageStatus(c.ResponseStatus(), errCode));
    if (errCode == 404) {
      return handler::RenderCached(c, app.GetCacheService(), kNotFoundKey, "error",
                                   [&] { return error::Expected<tmpl::Map>(std::move(renderData)); });
    }

    const tmpl::Value data(std::move(renderData));
    return c.Render("error", http::ViewData(data), "_layout");
  };
}

}  // namespace config
