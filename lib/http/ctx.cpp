/*
 * Gives handlers their view of a request and its response, and runs the chain of handlers itself.
 * Handlers of one request share the response and the values in locals_, so each sees what earlier
 * ones left there. The request method picks a list of registrations, and next_ keeps the place in
 * it across nested Next() calls. A handler that returns without calling Next() ends the walk, and
 * its result passes back through the handlers before it.
 */
#include "lib/http/ctx.h"

#include "lib/http/detail/core.h"
#include "lib/http/detail/exchange.h"
#include "lib/http/detail/field_text.h"
#include "lib/http/form.h"
#include "lib/text/ascii.h"

namespace http {

namespace {
// The request time limit counted from when the request was read; a limit
// too large for the clock gives the latest deadline it can hold.
context::Context RequestContext(std::chrono::steady_clock::time_point read_at,
                                std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  if (limit > Clock::time_point::max() - read_at) return context::WithDeadline(Clock::time_point::max());
  return context::WithDeadline(read_at + limit);
}
}  // namespace

// --- KeptCtx

std::string_view KeptCtx::Method() const { return request_.method ? MethodName(*request_.method) : ""; }
std::optional<Method> KeptCtx::MethodKind() const { return request_.method; }
std::string_view KeptCtx::Path() const { return request_.path; }
std::string_view KeptCtx::OriginalURL() const { return request_.target; }
std::string_view KeptCtx::Header(std::string_view name) const {
  return detail::FindHeader(request_.headers, name);
}

std::string_view KeptCtx::Params(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  // An absent parameter and one with an empty value look the same to the caller.
  return {};
}

KeptCtx& KeptCtx::Status(int code) {
  response_.status = code;
  return *this;
}

int KeptCtx::ResponseStatus() const { return response_.status; }

void KeptCtx::SetHeader(std::string_view name, std::string_view value) {
  detail::SetHeader(response_.headers, name, value);
}

void KeptCtx::AppendHeader(std::string_view name, std::string_view value) {
  detail::AppendHeader(response_.headers, name, value);
}

void KeptCtx::Vary(std::string_view field) {
  // Items are compared whole and in any case, so with "Origin" listed a later "origin" adds
  // nothing and repeated calls are harmless.
  bool listed = false;
  text::ForEachListItem(ResponseHeader("Vary"), [&](std::string_view item) {
    listed = listed || text::EqualsIgnoreCase(item, field);
  });
  if (!listed) AppendHeader("Vary", field);
}

std::string_view KeptCtx::ResponseHeader(std::string_view name) const {
  return detail::FindHeader(response_.headers, name);
}

void KeptCtx::SendShared(SharedBodyHandle body) {
  response_.ClearBody();
  response_.shared_body = std::move(body);
}

// --- Ctx

Ctx::Ctx(const detail::Core& core, detail::Request& request, detail::Response& response)
    : KeptCtx(request, response),
      core_(core),
      context_(RequestContext(request.read_at, core.RequestTimeout())) {}

std::string_view Ctx::Body() const { return request_.body; }
std::string_view Ctx::RemoteAddress() const { return request_.remote_address; }

error::Expected<std::int64_t> Ctx::ParamsInt(std::string_view name) const {
  std::string_view text = Params(name);
  std::optional<std::int64_t> value = detail::ParseInt64(text);
  if (!value)
    return error::Fail("parameter " + std::string(name) + ": invalid integer \"" + std::string(text) + "\"");
  return *value;
}

void Ctx::SetLocal(std::string key, std::any value) {
  for (auto& [k, v] : locals_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  // A new key may move the vector's elements, so a pointer from Locals() must not be kept across
  // this call.
  locals_.emplace_back(std::move(key), std::move(value));
}

const std::any* Ctx::Locals(std::string_view key) const {
  for (const auto& [k, v] : locals_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::string_view Ctx::ResponseBody() const { return response_.MemoryBody(); }

error::Expected<void> Ctx::Send(std::string body) {
  response_.ClearBody();
  response_.body = std::move(body);
  return {};
}

error::Expected<void> Ctx::SendStatus(int code) {
  response_.status = code;
  // A file counts as a body too, so no status text is put beside it.
  if (response_.MemoryBody().empty() && !response_.file) response_.body = StatusText(code);
  return {};
}

error::Expected<void> Ctx::Redirect(std::string_view location, int status) {
  SetHeader("Location", location);
  response_.status = status;
  return {};
}

error::Expected<void> Ctx::DecodeBody(fields::BoundRecord& record) const {
  return http::DecodeBody(Header("Content-Type"), request_.body, record);
}

error::Expected<void> Ctx::Next() {
  // Without a known method there is no list to walk, so the routing error comes at once.
  if (!request_.method)
    return std::unexpected(detail::RoutingError(core_.Routes(), request_, false, response_));
  const auto& list = core_.Routes().For(*request_.method);
  while (next_ < list.size()) {
    // Advanced before the handler runs, so that its own Next() starts at the following
    // registration; otherwise it would call itself again. With two matching entries, next_ is 1
    // while the first runs and 2 during the second.
    const detail::Registration* r = list[next_++];
    ParamList params;
    if (!r->pattern.Match(request_.matching_path, request_.path, params)) continue;
    // Prefix registrations do not count as a matched route when the final error is chosen.
    if (!r->prefix) matched_route_ = true;
    // The handler sees the parameters of its own pattern; the second swap gives the caller's back,
    // so code after its Next() still reads the right ones.
    std::swap(params_, params);
    error::Expected<void> result = r->route.build(*this);
    std::swap(params_, params);
    return result;
  }
  return std::unexpected(detail::RoutingError(core_.Routes(), request_, matched_route_, response_));
}

}  // namespace http
