#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/fields/fields.h"
#include "lib/http/method.h"
#include "lib/http/shared_body.h"
#include "lib/http/view.h"

namespace http {

namespace detail {
class Core;
class CtxAccess;
struct Request;
struct Response;
class Pattern;
}  // namespace detail

// Ctx is one request and its response as a handler sees them. It lives for
// one request and is used by one thread at a time; views it returns stay
// valid until the request ends. Responses start as 200 with an empty body;
// a response without a content type goes out as "text/plain; charset=utf-8".
class Ctx {
 public:
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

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
  std::string_view Body() const;
  // The IP address of the connection's peer ("127.0.0.1"), which is a proxy
  // when one stands in front; empty for requests that came through no socket.
  std::string_view RemoteAddress() const;
  // A route parameter of the matched route, cut from the path as sent; empty when absent.
  std::string_view Params(std::string_view name) const;
  // The parameter read as a signed decimal 64-bit integer.
  error::Expected<std::int64_t> ParamsInt(std::string_view name) const;
  // The request's context for calls that may block on other systems: its
  // deadline is the application's request time limit after the request was
  // read (Limits::request_timeout), whichever run of it this is.
  const context::Context& Context() const { return context_; }

  // --- Values handlers hand each other during one request.
  void SetLocal(std::string key, std::any value);
  // The value stored under `key`, or null.
  const std::any* Locals(std::string_view key) const;
  // The value stored under `key` when it is a T; null when absent or of another type.
  template <class T>
  const T* Local(std::string_view key) const {
    const std::any* stored = Locals(key);
    return stored ? std::any_cast<T>(stored) : nullptr;
  }

  // --- The response.
  Ctx& Status(int code);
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
  std::string_view ResponseBody() const;
  // Replaces the response body.
  error::Expected<void> Send(std::string body);
  // Makes `body` the response body without copying it: the bytes are shared
  // with whoever else holds them (and a large body goes out by sendfile).
  error::Expected<void> SendShared(SharedBodyHandle body);
  // Sets the status and, when the body is empty, the status text as body.
  error::Expected<void> SendStatus(int code);
  // Renders `name` inside `layout` with the view engine; on success the body
  // is the page and the content type "text/html; charset=utf-8". A failed
  // render leaves the response as it was. `data` is only borrowed for the call.
  error::Expected<void> Render(std::string_view name, const ViewData& data, std::string_view layout = {});
  // Renders like Render, but into `out`, leaving the response alone; `info`
  // tells what the render depended on.
  error::Expected<void> RenderToString(std::string& out, std::string_view name, const ViewData& data,
                                       std::string_view layout, RenderInfo& info);
  // 302 (or `status`) with a "Location" header.
  error::Expected<void> Redirect(std::string_view location, int status = 302);

  // --- Body decoding into a described record, by the request's content type
  // (forms, JSON, XML; anything else fails with 422).
  template <fields::Described Record>
  error::Expected<void> BodyParser(Record& record) const {
    fields::BoundRecord bound = fields::Bind(record);
    return DecodeBody(bound);
  }
  error::Expected<void> DecodeBody(fields::BoundRecord& record) const;

  // --- Hands the request on to the next matching registration and returns
  // its result; when none is left, the not-found (404) or method-not-allowed
  // (405, with "Allow") error.
  error::Expected<void> Next();

  // --- Inline runs (Router::InlineFirst).
  // True while the request runs on the connection's I/O thread, where
  // nothing may block.
  bool Inline() const { return inline_; }
  // Ends an inline run: the request runs again from the start on a worker.
  // Return its result at once. Outside an inline run it is a failure.
  error::Expected<void> Defer();

 private:
  friend class detail::Core;
  friend class detail::CtxAccess;
  Ctx(const detail::Core& core, detail::Request& request, detail::Response& response,
      bool inline_run = false);

  error::Expected<void> NotFound();

  const detail::Core& core_;
  detail::Request& request_;
  detail::Response& response_;
  context::Context context_;
  std::size_t next_ = 0;
  bool matched_route_ = false;
  bool inline_ = false;
  bool deferred_ = false;
  std::vector<std::pair<std::string_view, std::string_view>> params_;
  std::vector<std::pair<std::string, std::any>> locals_;
};

}  // namespace http
