/*
 * Runs a request through the kept parts or the build handlers and turns errors and exceptions into
 * a response. HandleKept works from the route table directly and gives up with an empty result
 * whenever it cannot settle the answer. Handle goes through Ctx::Next instead, and a failure
 * there, returned or thrown, reaches RunErrorHandler, which has its own fallback. Answers pass
 * through Finish last, which links them to the headers held by the Core, so a response must not
 * outlive the Core that made it.
 */
#include "lib/http/detail/core.h"

#include <exception>
#include <string>

#include "lib/http/ctx.h"
#include "lib/http/status.h"

namespace http::detail {

namespace {
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// The kept parts see the request through this; Ctx's constructor is not
// theirs to call.
class KeptRun final : public KeptCtx {
 public:
  KeptRun(Request& request, Response& response) : KeptCtx(request, response) {}
  // Swapping hands over the captures without copying; the caller's list is left with those of the
  // registration before.
  void SetParams(ParamList& params) { std::swap(params_, params); }
};
}  // namespace

error::Expected<void> DefaultErrorHandler(Ctx& ctx, const error::Error& err) {
  ctx.ContentType(kPlainText);
  ctx.Status(ErrorStatus(err));
  return ctx.Send(err.Text());
}

// An empty error handler is replaced by the default, so RunErrorHandler can call it unchecked. An
// empty kept error handler stays empty, and HandleKept tests for it.
Core::Core(ErrorHandler error_handler, KeptErrorHandler kept_error_handler,
           std::shared_ptr<RouteTable> routes, std::chrono::milliseconds request_timeout,
           std::vector<std::pair<std::string, std::string>> headers)
    : error_handler_(error_handler ? std::move(error_handler) : ErrorHandler(DefaultErrorHandler)),
      kept_error_handler_(std::move(kept_error_handler)),
      routes_(std::move(routes)),
      request_timeout_(request_timeout) {
  for (auto& [name, value] : headers) headers_.push_back({std::move(name), std::move(value)});
}

void Core::Finish(Response& response) const {
  // Only a pointer is stored, so the configured headers cost no copy per response.
  if (!headers_.empty()) response.default_headers = &headers_;
}

// The bare throw raises the current exception again so that the clauses can sort it by type; with
// no exception being handled it would end the process through std::terminate. A null C string
// becomes an empty text.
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

std::optional<Response> Core::HandleKept(Request& request) const {
  // Without a method there is no list of registrations to walk; Handle gives the 400 for that
  // case.
  if (!routes_->HasKept() || !request.method) return std::nullopt;
  Response response;
  response.omit_body = *request.method == Method::kHead;
  KeptRun ctx(request, response);
  bool matched_route = false;
  // A kept part that throws has nothing kept to say: the worker's run of
  // the request meets the fault again, if there is one, and reports it.
  try {
    for (const Registration* r : routes_->For(*request.method)) {
      Params params;
      if (!r->pattern.Match(request.matching_path, request.path, params)) continue;
      // Registrations run in order, so one that matches but has no kept part ends the attempt:
      // skipping it would let a later one answer in its place.
      if (!r->route.kept) return std::nullopt;
      // Only a match that is not a prefix counts as a route. A request that met nothing but prefix
      // registrations still goes to RoutingError as unmatched.
      matched_route = matched_route || !r->prefix;
      ctx.SetParams(params);
      switch (r->route.kept(ctx)) {
        case Kept::kAnswered:
          Finish(response);
          return response;
        case Kept::kBuild:
          return std::nullopt;
        case Kept::kNext:
          break;
      }
    }
    if (!kept_error_handler_) return std::nullopt;
    // Reached when each matching kept part said kNext, so what is left to report is the routing's
    // own error.
    const error::Error routing = RoutingError(*routes_, request, matched_route, response);
    if (kept_error_handler_(ctx, routing) == Kept::kAnswered) {
      Finish(response);
      return response;
    }
  } catch (...) {
  }
  return std::nullopt;
}

Response Core::Handle(Request& request) const {
  Response response;
  if (!request.method) {
    response.status = status::kBadRequest;
    response.body = "Invalid http method";
    Finish(response);
    return response;
  }
  response.omit_body = *request.method == Method::kHead;

  Ctx ctx(*this, request, response);
  error::Expected<void> result;
  try {
    result = ctx.Next();
  } catch (...) {
    // A thrown failure takes the same path as a returned one, so the error handler sees both
    // alike.
    result = std::unexpected(ErrorFromCurrentException());
  }
  if (!result) RunErrorHandler(ctx, response, result.error());
  Finish(response);
  return response;
}

Response Core::HandleReadFailure(const error::Error& failure) const {
  Request request;  // no method, so Next() from the error handler reaches no route
  Response response;
  Ctx ctx(*this, request, response);
  RunErrorHandler(ctx, response, failure);
  // Set after the error handler has run, so the handler cannot keep the connection open.
  response.close = true;
  Finish(response);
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
  // The error handler itself failed. The status is forced to 500, but a body it had already
  // written, in memory or as a file, is kept; the status text fills in only when there is none.
  response.status = status::kInternalServerError;
  if (response.MemoryBody().empty() && !response.file) {
    response.body = StatusText(status::kInternalServerError);
    SetHeader(response.headers, "Content-Type", kPlainText);
  }
}

}  // namespace http::detail
