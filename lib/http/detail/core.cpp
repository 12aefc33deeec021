#include "lib/http/detail/core.h"

#include <exception>
#include <string>

#include "lib/http/ctx.h"
#include "lib/http/status.h"

namespace http::detail {

namespace {
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
}

error::Expected<void> DefaultErrorHandler(Ctx& ctx, const error::Error& err) {
  ctx.ContentType(kPlainText);
  ctx.Status(ErrorStatus(err));
  return ctx.Send(err.Text());
}

Core::Core(std::shared_ptr<ViewEngine> views, ErrorHandler error_handler, std::shared_ptr<RouteTable> routes,
           std::chrono::milliseconds request_timeout, bool error_handler_inline_first)
    : views_(std::move(views)),
      error_handler_(error_handler ? std::move(error_handler) : ErrorHandler(DefaultErrorHandler)),
      routes_(std::move(routes)),
      request_timeout_(request_timeout),
      error_handler_inline_first_(error_handler_inline_first) {}

error::Error ErrorFromCurrentException() {
  try {
    throw;
  } catch (const error::Error& e) {
    return e;
  } catch (const std::exception& e) {
    return error::Error(e.what());
  } catch (const std::string& s) {
    return error::Error(s);
  } catch (const char* s) {
    return error::Error(s ? s : "");
  } catch (...) {
    return error::Error("unknown failure");
  }
}

Response Core::Handle(Request& request) const {
  Response response;
  if (!request.method) {
    response.status = status::kBadRequest;
    response.body = "Invalid http method";
    return response;
  }
  response.omit_body = *request.method == Method::kHead;

  Ctx ctx(*this, request, response);
  error::Expected<void> result;
  try {
    result = ctx.Next();
  } catch (...) {
    result = std::unexpected(ErrorFromCurrentException());
  }
  if (!result) RunErrorHandler(ctx, response, result.error());
  return response;
}

std::optional<Response> Core::HandleInline(Request& request) const {
  if (!routes_->HasInlineFirst() || !request.method) return std::nullopt;
  Response response;
  response.omit_body = *request.method == Method::kHead;
  Ctx ctx(*this, request, response, true);
  // A throw is left to the worker's run, which meets it again and reports it.
  try {
    error::Expected<void> result = ctx.Next();
    // A deferral stands even when a handler turned it into an answer.
    if (ctx.deferred_) return std::nullopt;
    if (result) return response;
    if (!error_handler_inline_first_) return std::nullopt;
    error::Expected<void> handled = error_handler_(ctx, result.error());
    if (!handled || ctx.deferred_) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return response;
}

Response Core::HandleReadFailure(const error::Error& failure) const {
  Request request;  // no method, so Next() from the error handler reaches no route
  Response response;
  Ctx ctx(*this, request, response);
  RunErrorHandler(ctx, response, failure);
  response.close = true;
  return response;
}

void Core::RunErrorHandler(Ctx& ctx, Response& response, const error::Error& err) const {
  error::Expected<void> handled;
  try {
    handled = error_handler_(ctx, err);
  } catch (...) {
    handled = std::unexpected(ErrorFromCurrentException());
  }
  if (handled) return;
  response.status = status::kInternalServerError;
  if (response.MemoryBody().empty() && !response.file) {
    response.body = StatusText(status::kInternalServerError);
    SetHeader(response.headers, "Content-Type", kPlainText);
  }
}

}  // namespace http::detail
