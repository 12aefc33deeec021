#pragma once

#include <string_view>

namespace validate {

// The text checks behind the rules "uri", "url", "email", "notblank" and "slug".

// "uri": with everything from the first "#" dropped, the rest is non-empty and
// an absolute URI (with a scheme) or an absolute path beginning with "/",
// optionally with a query (RFC 3986, as Boost.URL reads it).
bool IsURI(std::string_view text);

// "url": an absolute URI with a scheme (a fragment allowed) that names a host
// or at least a path after the scheme.
bool IsURL(std::string_view text);

// An address a page may load or link to without running anything: an
// absolute http or https URL with a host (the scheme in any case), or a
// path beginning with a single "/" that "uri" accepts. Other schemes
// ("javascript:", "data:"), "//host" and relative paths fail.
bool IsWebAddress(std::string_view text);

// "email": a valid e-mail address as HTML forms define it: a dot-atom-like
// local part, "@", and dot-separated host labels of letters, digits and "-".
bool IsEmail(std::string_view text);

// "notblank": at least one character that is not white space (Unicode
// White_Space); an empty text fails.
bool IsNotBlank(std::string_view text);

// "slug": a text that can stand as one path segment as it is: well-formed
// UTF-8 without white space, control characters (C0, DEL, C1), "/", "?" or
// "#", and no dot segment ("." or ".."). An empty text passes (that is
// "required"'s concern).
bool IsSlug(std::string_view text);

}  // namespace validate
