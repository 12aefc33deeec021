#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error/error.h"
#include "lib/http/handler.h"
#include "lib/http/method.h"
#include "lib/http/shared_body.h"

namespace http {

namespace detail {
class Core;
class CtxAccess;
struct Request;
struct Response;
}  // namespace detail

// What the kept part of a registration decided.
enum class Kept {
  kAnswered,  // the response it filled is the answer
  kBuild,     // nothing kept: the request runs through the ordinary handlers, on a worker
  kNext,      // not this registration's request: the next matching registration is asked
};

// KeptCtx is what the kept part of a route sees: the request, read only, and
// a response that can only be given bytes that exist already (shared bodies,
// headers, a status). It runs on the connection's I/O thread, so it offers
// nothing that could block: no body, no context for calls to other systems,
// no rendering, no hand-on. Ctx, which build handlers get, is a KeptCtx too,
// so an answer made from kept bytes is written once for both parts.
class KeptCtx {
 public:
  KeptCtx(const KeptCtx&) = delete;
  KeptCtx& operator=(const KeptCtx&) = delete;

  // --- The request.
  // The method's name ("GET").
  std::string_view Method() const;
  // The method as a value: compare with `c.MethodKind() == http::Method::kPost`.
  // Empty only while the error handler answers a request that could not be read.
  std::optional<http::Method> MethodKind() const;
  // The path as sent: escapes not decoded, no query.
  std::string_view Path() const;
  // The request target as sent, query included.
  std::string_view OriginalURL() const;
  // A request header (any case); empty when absent.
  std::string_view Header(std::string_view name) const;
  // A route parameter of the matched route, cut from the path as sent; empty when absent.
  std::string_view Params(std::string_view name) const;

  // --- The response.
  KeptCtx& Status(int code);
  int ResponseStatus() const;
  // Sets a response header, replacing an earlier value.
  void SetHeader(std::string_view name, std::string_view value);
  // Adds to a response header, joined to an earlier value by ", ".
  void AppendHeader(std::string_view name, std::string_view value);
  // Adds `field` to the "Vary" header unless it is listed already.
  void Vary(std::string_view field);
  // A response header as set so far; empty when absent.
  std::string_view ResponseHeader(std::string_view name) const;
  void ContentType(std::string_view value) { SetHeader("Content-Type", value); }
  // Makes `body` the response body without copying it: the bytes are shared
  // with whoever else holds them (and a large body goes out by sendfile).
  // Null: no body.
  void SendShared(SharedBodyHandle body);

 protected:
  friend class detail::Core;
  friend class detail::CtxAccess;
  using ParamList = std::vector<std::pair<std::string_view, std::string_view>>;

  KeptCtx(detail::Request& request, detail::Response& response) : request_(request), response_(response) {}
  ~KeptCtx() = default;

  detail::Request& request_;
  detail::Response& response_;
  ParamList params_;
};

// The kept part of a registration. It must not block, fail or change
// anything but the response (a cache may note that an entry was used).
using KeptHandler = std::function<Kept(KeptCtx&)>;

// The kept part of the error handler: asked when the kept parts let a
// request through to the routing's own error (not found, method not
// allowed). kAnswered sends what it filled; anything else runs the request
// on a worker, where the error handler proper sees it.
using KeptErrorHandler = std::function<Kept(KeptCtx&, const error::Error&)>;

// A registration in two typed parts. `kept` (may be empty) runs first, on
// the connection's I/O thread, and answers from bytes that are already
// there; when it has no answer, `build` runs, exactly once, on a worker, as
// an ordinary handler does. A registration without a kept part sends every
// request that reaches it to a worker.
struct Route {
  KeptHandler kept;
  Handler build;
};

}  // namespace http
