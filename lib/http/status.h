#pragma once

#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace http {

// Named status codes for the ones this framework and its users answer with.
// They are plain ints, so any other code can still be sent as a number.
namespace status {
inline constexpr int kOk = 200;
inline constexpr int kNoContent = 204;
inline constexpr int kMovedPermanently = 301;
inline constexpr int kFound = 302;
inline constexpr int kNotModified = 304;
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kMethodNotAllowed = 405;
inline constexpr int kRequestTimeout = 408;
inline constexpr int kConflict = 409;
inline constexpr int kPayloadTooLarge = 413;
inline constexpr int kUnsupportedMediaType = 415;
inline constexpr int kUnprocessableEntity = 422;
inline constexpr int kTooManyRequests = 429;
inline constexpr int kRequestHeaderFieldsTooLarge = 431;
inline constexpr int kInternalServerError = 500;
inline constexpr int kNotImplemented = 501;
inline constexpr int kServiceUnavailable = 503;
}  // namespace status

// The standard reason phrase of an HTTP status code ("Not Found"), or an
// empty text for a code without one.
std::string_view StatusText(int code);

// An error of the framework's kind: `code` and a message, which defaults to
// the code's reason phrase. NewError(status::kNotFound) is the not-found error.
error::Error NewError(int code, std::string message = {});

// The status an error's answer goes out with, chosen here for the whole
// program: an error status (4xx, 5xx) already set on the response stands;
// otherwise the error's own code when it is of the framework's kind and an
// error status; else 500. Without a response status, the status the error
// stands for by itself.
int ErrorStatus(const error::Error& err, int response_status = status::kOk);

}  // namespace http
