#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/http/handler.h"
#include "lib/http/kept.h"
#include "lib/http/limits.h"
#include "lib/http/method.h"
#include "lib/http/static.h"
#include "lib/http/status.h"

namespace http {

namespace detail {
class Core;
class RouteTable;
class Server;
}  // namespace detail

// The settings an application is created with; anything left empty keeps
// the framework's default.
struct Settings {
  ErrorHandler error_handler;  // empty: status and text of the error as plain text
  // Answers the routing's own errors from kept bytes on the I/O thread
  // (kept.h); empty: such requests run on a worker.
  KeptErrorHandler kept_error_handler;
  std::string app_name;  // shown only in the start-up banner
  bool disable_startup_message = false;
  Limits limits;  // time limits and the connection cap (limits.h)
  // Headers every response carries unless its handlers set one of the same
  // name: kept answers, 304s, files, redirects, error pages and the answers
  // to unreadable requests alike (e.g. "X-Content-Type-Options: nosniff").
  std::vector<std::pair<std::string, std::string>> headers;
};

// Router is the registration surface of an application or of a route group.
// Registrations are tried in the order they are made; the first that matches
// runs, and a later one only when an earlier one calls Ctx::Next(). Paths
// match in lower case with trailing slashes ignored; ":name" takes one
// non-empty segment, ":name<int>" one that reads as a 64-bit integer.
// Prefix registrations (Use, Group, Static) match any path that starts with
// the prefix as text. Register everything before listening.
//
// A registration is a Handler, run on a worker, or a Route of two parts
// (kept.h): its kept part answers on the connection's I/O thread from bytes
// already made, and its build handler runs, once, only when that part has
// no answer. Requests are offered to the kept parts of the matching
// registrations in order until one answers or asks for a build, or a
// registration without a kept part is reached.
class Router {
 public:
  // `handler` for every method in `methods`, e.g. {Method::kGet, Method::kPost}.
  Router& Add(MethodSet methods, std::string_view path, Handler handler);
  Router& Add(MethodSet methods, std::string_view path, Route route);

  // GET also answers HEAD, with the same handler.
  Router& Get(std::string_view path, Handler handler);
  Router& Get(std::string_view path, Route route);
  Router& Head(std::string_view path, Handler handler);
  Router& Post(std::string_view path, Handler handler);
  Router& Put(std::string_view path, Handler handler);
  Router& Delete(std::string_view path, Handler handler);
  Router& Patch(std::string_view path, Handler handler);
  Router& Options(std::string_view path, Handler handler);
  Router& Connect(std::string_view path, Handler handler);
  Router& Trace(std::string_view path, Handler handler);
  // All nine methods.
  Router& All(std::string_view path, Handler handler);

  // Middleware for every path that starts with `prefix`, all nine methods.
  Router& Use(std::string_view prefix, Handler middleware);
  Router& Use(Handler middleware) { return Use("/", std::move(middleware)); }
  // Middleware with a kept part: kNext from it passes the request on to
  // the next registration's kept part.
  Router& Use(std::string_view prefix, Route middleware);
  Router& Use(Route middleware) { return Use("/", std::move(middleware)); }

  // A group: routes registered through it join `prefix` (its "/" is the
  // prefix itself); `middleware`, when given, is a prefix registration.
  Router Group(std::string_view prefix, Handler middleware = {});

  // Files below `dir` for GET and HEAD under `prefix` (see static.h); a
  // file, or its absence, already known is answered by the kept part.
  // `options` add compression and caching headers; by default none.
  Router& Static(std::string_view prefix, std::string dir, StaticOptions options = {});

 protected:
  Router(std::shared_ptr<detail::RouteTable> table, std::string prefix);
  const std::shared_ptr<detail::RouteTable>& Table() const { return table_; }

 private:
  std::string Join(std::string_view path) const;

  std::shared_ptr<detail::RouteTable> table_;
  std::string prefix_;
};

// App is an HTTP/1.1 application over TCP/IPv4. Framework defaults: body limit 4 MiB (413), request
// line and headers within 4,096 bytes (431), strict framing (an ambiguous
// length, a bad Transfer-Encoding or a missing Host gives 400), keep-alive
// within the time limits of `Limits` (408 for a slow request, a silent close
// when idle), at most `Limits::max_connections` open connections, a "Date"
// header on every response, no "Server" header, no entity tags.
class App : public Router {
 public:
  explicit App(Settings settings = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Serves on `address` (":8080", "127.0.0.1:0"; an empty port as in ":"
  // lets the system pick one) until Shutdown() or until accepting fails;
  // returns the error when it cannot listen.
  error::Expected<void> Listen(std::string_view address);

  // Listen split in two: Start binds and returns the port, Wait blocks.
  error::Expected<int> Start(std::string_view address);
  error::Expected<void> Wait();
  // Stops serving; Listen and Wait then return success. Safe from any thread.
  void Shutdown();
  // A graceful stop: the port closes at once (new clients are refused),
  // idle kept-alive connections close, and requests under way run to their
  // answer (sent with "Connection: close") for at most `grace`; then as
  // Shutdown(); a connection still reading a request or writing an answer
  // then closes. True when no handler was still running. When one was, the
  // handlers still running keep their threads and may go on using what
  // they refer to, so the process must end next without destroying the
  // services; the application itself stays safe to destroy. From any thread
  // but a handler's.
  bool Shutdown(std::chrono::milliseconds grace);

  // Lets requests to `body.path` carry bodies up to body.max_bytes (see
  // LargeBody in limits.h); every other path keeps the 4 MiB limit. Before
  // listening.
  void AcceptLargeBody(LargeBody body);

  // Answers the requests in `input` as one connection would and returns the
  // bytes it would send, handlers run on the calling thread. For tests and
  // fuzzing: the whole request-to-response path without sockets.
  std::string ServeBytes(std::string_view input);

 private:
  std::shared_ptr<const detail::Core> core_;
  std::string app_name_;
  bool banner_;
  Limits limits_;
  std::unique_ptr<detail::Server> server_;
};

}  // namespace http
