#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/kept.h"

namespace http {

// What a deployment adds to the plain serving of files. Left empty, nothing:
// no compression and no "Cache-Control".
struct StaticOptions {
  // Media types ("text/css": no parameters, any case) sent gzipped to a
  // client whose Accept-Encoding admits gzip, when that is smaller. The copy
  // is made once per file and kept in the file cache; files over 1 MiB are
  // sent as they are. Answers for such files carry "Vary: Accept-Encoding".
  std::vector<std::string> gzip_types;
  // A link whose query parameter "v" equals this (non-empty) text names one
  // version of the files, which never changes under it: its answers get
  // "Cache-Control: public, max-age=31536000, immutable".
  std::string immutable_version;
  // Every other answer gets "Cache-Control: public, max-age=N"; unset: none.
  std::optional<std::chrono::seconds> max_age;
};

// StaticHandler serves the files below `dir` for requests under `prefix`
// (which it strips): the path decoded and normalised so that nothing outside
// `dir` can be named, names case-sensitive, a directory through its
// "index.html", no listings. Content type from the extension, else sniffed;
// "Last-Modified" with "If-Modified-Since" (304); no ranges; compression and
// "Cache-Control" only as `options` say. With nothing to serve it resets the
// response (status 200, no body or content type) and hands the request on.
// Open files are cached, and so are up to 1,024 paths that named no file;
// every 5 seconds entries made more than 10 seconds before are dropped. The
// kept part answers from what the cache holds; the build part opens what it
// does not, and makes the gzip copies.
Route StaticRoute(std::string prefix, std::string dir, StaticOptions options = {});

}  // namespace http
