#pragma once

// Reading the request headers that choose between stored forms of one
// response: its content coding and the entity tags the client already has.

#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace http {

// Whether an Accept-Encoding value admits gzip: "gzip" (or "x-gzip") with a
// q-value above zero, or else "*" with one; an empty value admits nothing
// but the identity.
bool AcceptsGzip(std::string_view accept_encoding);

// Whether an If-None-Match value names `etag` (a quoted strong tag such as
// "\"ab12\""), compared weakly: "W/" prefixes are ignored; "*" matches any.
bool IfNoneMatchHits(std::string_view if_none_match, std::string_view etag);

// A strong entity tag made from `bytes`: quoted, a 64-bit hash in hex, the
// length in decimal, then `suffix`, e.g. "\"0123456789abcdef-1234-gz\"".
std::string StrongETag(std::string_view bytes, std::string_view suffix = {});

// `bytes` compressed in gzip format.
error::Expected<std::string> Gzip(std::string_view bytes);

}  // namespace http
