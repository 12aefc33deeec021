#include "lib/http/detail/core.h"

#include "lib/http/ctx.h"
#include "lib/http/detail/failure.h"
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

Core::Core(std::shared_ptr<ViewEngine> views, ErrorHandler error_handler, std::shared_ptr<RouteTable> routes)
    : views_(std::move(views)),
      error_handler_(error_handler ? std::move(error_handler) : ErrorHandler(DefaultErrorHandler)),
      routes_(std::move(routes)) {}

Response Core::Handle(Request& request) const {
  Response response;
  std::optional<int> method = MethodIndex(request.method);
  if (!method) {
    response.status = 400;
    response.body = "Invalid http method";
    return response;
  }
  response.omit_body = request.method == "HEAD";

  Ctx ctx(*this, request, response, *method);
  error::Expected<void> result;
  try {
    result = ctx.Next();
  } catch (...) {
    result = std::unexpected(ErrorFromCurrentException());
  }
  if (!result) RunErrorHandler(ctx, response, result.error());
  return response;
}

Response Core::HandleReadFailure(const error::Error& failure) const {
  Request request;
  Response response;
  Ctx ctx(*this, request, response, -1);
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
  response.status = 500;
  if (response.MemoryBody().empty() && !response.file) {
    response.body = StatusText(500);
    SetHeader(response.headers, "Content-Type", kPlainText);
  }
}

}  // namespace http::detail
