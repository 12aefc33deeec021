#pragma once

#include <string>

#include "lib/http/detail/exchange.h"

namespace http::detail {

// Whether a response with this status carries no body and no length (1xx, 204, 304).
bool StatusHasNoBody(int code);

// The status line and headers of `response`, ending with the blank line:
// Date, Content-Type (the default when none is set), Content-Length, the
// handler's headers, the default headers it did not set, then "Connection"
// when the connection closes (or is kept alive for an HTTP/1.0 client).
std::string SerializeHead(const Response& response, unsigned request_version, bool close);

// The whole response as bytes, body included unless omitted (HEAD).
std::string SerializeResponse(const Response& response, unsigned request_version, bool close);

}  // namespace http::detail
