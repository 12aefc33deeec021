#pragma once

#include <string_view>

namespace validate {

// The text checks behind the rules "uri", "url" and "email".

// "uri": with everything from the first "#" dropped, the rest is non-empty and
// an absolute URI (with a scheme) or an absolute path beginning with "/",
// optionally with a query (RFC 3986, as Boost.URL reads it).
bool IsURI(std::string_view text);

// "url": an absolute URI with a scheme (a fragment allowed) that names a host
// or at least a path after the scheme.
bool IsURL(std::string_view text);

// "email": a valid e-mail address as HTML forms define it: a dot-atom-like
// local part, "@", and dot-separated host labels of letters, digits and "-".
bool IsEmail(std::string_view text);

}  // namespace validate
