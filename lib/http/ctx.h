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
#include "lib/http/kept.h"
#include "lib/http/method.h"
#include "lib/http/shared_body.h"
#include "lib/http/status.h"

namespace http {

// Ctx is one request and its response as a build handler sees them: the
// kept part's view (KeptCtx) and everything that may wait. It lives for one
// request and is used by one thread at a time; views it returns stay valid
// until the request ends. Responses start as 200 with an empty body; a
// response without a content type goes out as "text/plain; charset=utf-8".
class Ctx : public KeptCtx {
 public:
  // --- The request.
  std::string_view Body() const;
  // The IP address of the connection's peer ("127.0.0.1"), which is a proxy
  // when one stands in front; empty for requests that came through no socket.
  std::string_view RemoteAddress() const;
  // The parameter read as a signed decimal 64-bit integer.
  error::Expected<std::int64_t> ParamsInt(std::string_view name) const;
  // The request's context for calls that may block on other systems: its
  // deadline is the application's request time limit after the request was
  // read (Limits::request_timeout).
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
  Ctx& Status(int code) {
    KeptCtx::Status(code);
    return *this;
  }
  std::string_view ResponseBody() const;
  // Replaces the response body.
  error::Expected<void> Send(std::string body);
  // Sets the status and, when the body is empty, the status text as body.
  error::Expected<void> SendStatus(int code);
  // 302 (or `status`) with a "Location" header.
  error::Expected<void> Redirect(std::string_view location, int status = status::kFound);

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

 private:
  friend class detail::Core;
  friend class detail::CtxAccess;
  Ctx(const detail::Core& core, detail::Request& request, detail::Response& response);

  const detail::Core& core_;
  context::Context context_;
  std::size_t next_ = 0;
  bool matched_route_ = false;
  std::vector<std::pair<std::string, std::any>> locals_;
};

}  // namespace http
