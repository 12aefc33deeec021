#pragma once

// Core turns one parsed request into one response: the kept parts on the
// I/O thread, then, when they have no answer, the method check, the
// registrations' build handlers, the error handler and the containment of
// thrown failures. It is shared by every transport and is safe to use from
// many threads once the registrations are made.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/error/error.h"
#include "lib/http/detail/exchange.h"
#include "lib/http/detail/router.h"
#include "lib/http/handler.h"
#include "lib/http/kept.h"

namespace http::detail {

class Core {
 public:
  // `headers` go on every answer whose handlers set no header of that name.
  Core(ErrorHandler error_handler, KeptErrorHandler kept_error_handler, std::shared_ptr<RouteTable> routes,
       std::chrono::milliseconds request_timeout,
       std::vector<std::pair<std::string, std::string>> headers = {});

  // The answer of the kept parts, on the calling (I/O) thread: the matching
  // registrations' kept parts in order, then the kept error handler for
  // the routing's own error. Empty when the request must run through Handle
  // on a worker: a kept part said kBuild (or threw), a registration without
  // a kept part was reached, or the kept error handler had no answer.
  // Runs no build handler and never changes `request`.
  std::optional<Response> HandleKept(Request& request) const;
  // The request through the build handlers and, on an error, the error
  // handler, each run at most once.
  Response Handle(Request& request) const;
  // The answer to a request that could not be read (431, 413, 408, 400);
  // it always closes the connection.
  Response HandleReadFailure(const error::Error& failure) const;

  const RouteTable& Routes() const { return *routes_; }
  // How long a request's handlers may take: its context's deadline.
  std::chrono::milliseconds RequestTimeout() const { return request_timeout_; }

 private:
  void RunErrorHandler(Ctx& ctx, Response& response, const error::Error& err) const;
  // Gives `response` the settings' headers (written where it has none of
  // the name); every answer leaves through here.
  void Finish(Response& response) const;

  ErrorHandler error_handler_;
  KeptErrorHandler kept_error_handler_;
  std::shared_ptr<RouteTable> routes_;
  std::chrono::milliseconds request_timeout_;
  Headers headers_;
};

// The error handler used when the settings name none: the error's status
// and its text as plain text.
error::Expected<void> DefaultErrorHandler(Ctx& ctx, const error::Error& err);

// The exception being handled (call only inside a catch block) as an error:
// a thrown error::Error is itself, anything else an error with its text.
error::Error ErrorFromCurrentException();

}  // namespace http::detail
