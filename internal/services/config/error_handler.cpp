/*
 * Builds the two callbacks that turn a failed request into a response. The general one tests for a
 * busy database first, then for not-found, and treats the rest as a failure that is logged and
 * mailed before the internal-error page is rendered. The one for kept pages answers only not-found
 * itself and hands the rest back. Both lambdas hold the app by reference, so it must outlive them.
 */
#include <string>

#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "internal/services/config/config.h"
#include "internal/services/handler/error_page.h"
#include "internal/services/site/site.h"
#include "lib/http/ctx.h"
#include "lib/http/status.h"
#include "lib/logger/escape.h"
#include "lib/logger/logger.h"
#include "lib/mysql/errors.h"

namespace config {
namespace {

// When a client refused for a busy database may try again.
constexpr std::string_view kBusyRetryAfterSeconds = "5";

}  // namespace

http::ErrorHandler initErrorHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c, const error::Error& err) -> error::Expected<void> {
    const std::string& errText = err.Text();
    // This is the status of the error alone. It picks the page and goes into the mail, while the
    // status sent to the client also takes into account the one already on the response.
    const int errCode = http::ErrorStatus(err);
    if (err.Is(mysql::ErrBusy)) {
      // Load, not a fault: the client may come back soon, and nobody is mailed.
      c.Status(http::status::kServiceUnavailable);
      c.SetHeader("Retry-After", kBusyRetryAfterSeconds);
      logger::PrintLimited("request refused: " + errText);
      return handler::RenderInternalErrorPage(c, app);
    }
    c.Status(http::ErrorStatus(err, c.ResponseStatus()));
    if (errCode == http::status::kNotFound) return handler::RenderNotFoundPage(c, app);

    // An error without text is neither logged nor mailed; the visitor still gets the page.
    if (!errText.empty()) {
      interfaces::IMailer& mailer = app.GetMailerService();
      const interfaces::IEnv& env = app.GetEnvService();
      std::string subject = "Ошибка на сайте " + std::string(site::DomainName);
      std::string text = "Код: " + std::to_string(errCode) + "\r\n" + "Текст: " + errText;
      // Logged as well, so that a site without mail settings still records its failures.
      logger::PrintLimited("request failed: code " + std::to_string(errCode) + ": " +
                           logger::OneLine(errText));
      // A failed send is only logged, so mail trouble never changes what the visitor sees.
      if (auto sendErr = mailer.Send(env.GetAdminEmail(), subject, text); !sendErr) {
        logger::Print(sendErr.error().Text());
      }
    }
    return handler::RenderInternalErrorPage(c, app);
  };
}

http::KeptErrorHandler initKeptErrorHandler(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c, const error::Error& err) {
    // Returns before the response is touched.
    if (http::ErrorStatus(err) != http::status::kNotFound) return http::Kept::kBuild;
    c.Status(http::ErrorStatus(err, c.ResponseStatus()));
    return handler::SendKeptNotFoundPage(c, app);
  };
}

}  // namespace config
