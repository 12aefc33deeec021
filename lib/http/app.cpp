/*
 * Turns route registrations into entries of one shared route table and runs the server that
 * answers from it. A router and the groups made from it differ only in their prefix: each joins
 * its own prefix to the path and adds to the same table, so registration order holds across
 * groups. App creates that table and hands it to the core, but makes a server only in Start. Wait
 * and both forms of Shutdown act on that server, while ServeBytes drives the core directly without
 * one.
 */
#include "lib/http/app.h"

#include <cstdio>

#include "lib/http/detail/core.h"
#include "lib/http/detail/memory_transport.h"
#include "lib/http/detail/router.h"
#include "lib/http/detail/server.h"
#include "lib/http/static.h"

namespace http {

Router::Router(std::shared_ptr<detail::RouteTable> table, std::string prefix)
    : table_(std::move(table)), prefix_(std::move(prefix)) {}

// Trailing slashes of the prefix are dropped and a missing leading slash of the path is added:
// prefix "/api/" with "users" gives "/api/users", and with "/" gives "/api".
std::string Router::Join(std::string_view path) const {
  // Without a prefix, as in the application itself, the path is kept exactly as written.
  if (prefix_.empty()) return std::string(path);
  std::string joined = prefix_;
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  // A prefix made only of slashes is empty by now, so "/" is returned instead of an empty path.
  if (path.empty() || path == "/") return joined.empty() ? "/" : joined;
  if (!path.starts_with('/')) joined.push_back('/');
  return joined.append(path);
}

Router& Router::Add(MethodSet methods, std::string_view path, Handler handler) {
  return Add(methods, path, Route{.kept = {}, .build = std::move(handler)});
}

Router& Router::Add(MethodSet methods, std::string_view path, Route route) {
  // The false marks a whole-path entry; Use, Group and Static pass true to match by prefix.
  table_->Add(methods, Join(path), false, std::move(route));
  return *this;
}

Router& Router::Get(std::string_view path, Handler h) {
  return Add(Method::kHead | Method::kGet, path, std::move(h));
}
Router& Router::Get(std::string_view path, Route route) {
  return Add(Method::kHead | Method::kGet, path, std::move(route));
}
Router& Router::Head(std::string_view path, Handler h) { return Add(Method::kHead, path, std::move(h)); }
Router& Router::Post(std::string_view path, Handler h) { return Add(Method::kPost, path, std::move(h)); }
Router& Router::Put(std::string_view path, Handler h) { return Add(Method::kPut, path, std::move(h)); }
Router& Router::Delete(std::string_view path, Handler h) { return Add(Method::kDelete, path, std::move(h)); }
Router& Router::Patch(std::string_view path, Handler h) { return Add(Method::kPatch, path, std::move(h)); }
Router& Router::Options(std::string_view path, Handler h) {
  return Add(Method::kOptions, path, std::move(h));
}
Router& Router::Connect(std::string_view path, Handler h) {
  return Add(Method::kConnect, path, std::move(h));
}
Router& Router::Trace(std::string_view path, Handler h) { return Add(Method::kTrace, path, std::move(h)); }
Router& Router::All(std::string_view path, Handler h) { return Add(MethodSet::All(), path, std::move(h)); }

Router& Router::Use(std::string_view prefix, Handler middleware) {
  return Use(prefix, Route{.kept = {}, .build = std::move(middleware)});
}

Router& Router::Use(std::string_view prefix, Route middleware) {
  table_->Add(MethodSet::All(), Join(prefix), true, std::move(middleware));
  return *this;
}

Router Router::Group(std::string_view prefix, Handler middleware) {
  std::string joined = Join(prefix);
  // The middleware enters the table before the group is returned, so it comes ahead of every route
  // registered through the group.
  if (middleware)
    table_->Add(MethodSet::All(), joined, true, Route{.kept = {}, .build = std::move(middleware)});
  // The prefix is already complete, so groups nest: "/b" grouped under "/a" registers below
  // "/a/b".
  return Router(table_, joined);
}

Router& Router::Static(std::string_view prefix, std::string dir, StaticOptions options) {
  std::string joined = Join(prefix);
  Route files = StaticRoute(joined, std::move(dir), std::move(options));
  table_->Add(Method::kGet | Method::kHead, joined, true, std::move(files));
  return *this;
}

// The Router base is initialized before the members, which is what makes Table() usable while
// core_ is being built.
App::App(Settings settings)
    : Router(std::make_shared<detail::RouteTable>(), ""),
      core_(std::make_shared<detail::Core>(std::move(settings.error_handler),
                                           std::move(settings.kept_error_handler), Table(),
                                           settings.limits.request_timeout, std::move(settings.headers))),
      app_name_(std::move(settings.app_name)),
      banner_(!settings.disable_startup_message),
      limits_(settings.limits) {}

// Defined here because the header only declares detail::Server, and the unique_ptr needs the
// complete type to delete it.
App::~App() = default;

error::Expected<int> App::Start(std::string_view address) {
  // server_ is cleared only when starting fails, so a second Start is refused even after
  // Shutdown().
  if (server_) return error::Fail("http: the application is already listening");
  server_ = std::make_unique<detail::Server>(core_, limits_);
  auto port = server_->Start(address);
  if (!port) {
    // Dropping the failed server lets a later Start try again, perhaps on another address.
    server_.reset();
    return port;
  }
  if (banner_) {
    // The port actually bound, which the address leaves open when it is empty or 0.
    std::string_view host = address.substr(0, address.rfind(':'));
    // The host is a view without a terminating zero, hence the explicit length. For ":8080" it is
    // empty and the line ends in "on :8080".
    std::printf("%s listening on %.*s:%d\n", app_name_.empty() ? "http" : app_name_.c_str(),
                static_cast<int>(host.size()), host.data(), *port);
    std::fflush(stdout);
  }
  return port;
}

error::Expected<void> App::Wait() {
  if (!server_) return error::Fail("http: the application is not listening");
  return server_->Wait();
}

error::Expected<void> App::Listen(std::string_view address) {
  if (auto port = Start(address); !port) return std::unexpected(port.error());
  return Wait();
}

void App::Shutdown() {
  if (server_) server_->Shutdown();
}

// Without a server there is no handler to wait for, so the stop counts as complete.
bool App::Shutdown(std::chrono::milliseconds grace) { return server_ ? server_->Shutdown(grace) : true; }

std::string App::ServeBytes(std::string_view input) {
  return detail::ServeBytes(*core_, input, &limits_.large_bodies);
}

void App::AcceptLargeBody(LargeBody body) {
  body.path = detail::MatchingPath(body.path);
  limits_.large_bodies.push_back(std::move(body));
}

}  // namespace http
