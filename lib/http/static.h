#pragma once

#include <string>
#include <string_view>

#include "lib/http/kept.h"

namespace http {

// StaticHandler serves the files below `dir` for requests under `prefix`
// (which it strips): the path decoded and normalised so that nothing outside
// `dir` can be named, names case-sensitive, a directory through its
// "index.html", no listings. Content type from the extension, else sniffed;
// "Last-Modified" with "If-Modified-Since" (304); no ranges, compression or
// "Cache-Control". With nothing to serve it resets the response (status 200,
// no body or content type) and hands the request on. Open files are cached,
// and so are up to 1,024 paths that named no file; every 5 seconds entries
// made more than 10 seconds before are dropped. The kept part answers from
// what the cache holds; the build part opens what it does not.
Route StaticRoute(std::string prefix, std::string dir);

}  // namespace http
