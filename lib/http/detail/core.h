#pragma once

// Core turns one parsed request into one response: the method check, the
// registrations, the error handler and the containment of thrown failures.
// It is shared by every transport and is safe to use from many threads once
// the registrations are made.

#include <chrono>
#include <memory>
#include <optional>

#include "lib/error/error.h"
#include "lib/http/detail/exchange.h"
#include "lib/http/detail/router.h"
#include "lib/http/handler.h"
#include "lib/http/view.h"

namespace http::detail {

class Core {
 public:
  Core(std::shared_ptr<ViewEngine> views, ErrorHandler error_handler, std::shared_ptr<RouteTable> routes,
       std::chrono::milliseconds request_timeout, bool error_handler_inline_first = false);

  Response Handle(Request& request) const;
  // Runs `request` through the registrations made inline first, on the
  // calling (I/O) thread. Empty when it has to run on a worker instead
  // (Handle): a registration deferred, an unmarked one was reached, or the
  // run ended in a throw or in an error that the error handler, when it
  // runs inline first, did not answer. Never changes `request`.
  std::optional<Response> HandleInline(Request& request) const;
  // The answer to a request that could not be read (431, 413, 408, 400);
  // it always closes the connection.
  Response HandleReadFailure(const error::Error& failure) const;

  const RouteTable& Routes() const { return *routes_; }
  ViewEngine* Views() const { return views_.get(); }
  // How long a request's handlers may take: its context's deadline.
  std::chrono::milliseconds RequestTimeout() const { return request_timeout_; }

 private:
  void RunErrorHandler(Ctx& ctx, Response& response, const error::Error& err) const;

  std::shared_ptr<ViewEngine> views_;
  ErrorHandler error_handler_;
  std::shared_ptr<RouteTable> routes_;
  std::chrono::milliseconds request_timeout_;
  bool error_handler_inline_first_;
};

// The error handler used when the settings name none: the error's status
// (500 unless it is of the framework's kind) and its text as plain text.
error::Expected<void> DefaultErrorHandler(Ctx& ctx, const error::Error& err);

// The exception being handled (call only inside a catch block) as an error:
// a thrown error::Error is itself, anything else an error with its text.
error::Error ErrorFromCurrentException();

}  // namespace http::detail
