#include "lib/http/static.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/http/ctx.h"
#include "lib/http/date.h"
#include "lib/http/detail/ctx_access.h"
#include "lib/http/detail/file_cache.h"
#include "lib/http/detail/router.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace http {

using detail::CtxAccess;

namespace {

// The file a request path names below the root, as a relative path: escapes
// decoded, "." and ".." resolved (never above the root), repeated slashes
// merged; "" is the root itself. Nullopt for an escape that is not two hex
// digits or a decoded NUL byte: such a path names no file.
std::optional<std::string> CleanStaticPath(std::string_view path) {
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      if (i + 2 >= path.size() || text::HexDigit(path[i + 1]) < 0 || text::HexDigit(path[i + 2]) < 0)
        return std::nullopt;
      c = static_cast<char>(text::HexDigit(path[i + 1]) * 16 + text::HexDigit(path[i + 2]));
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }

  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(seg);
  }
  return out;
}

}  // namespace

namespace {

// The answer for `file` (null: nothing to serve, so the request is handed
// on with the response reset). Either part of the route ends here.
Kept Answer(KeptCtx& ctx, detail::Response& response, std::shared_ptr<const detail::OpenFile> file) {
  if (!file) {
    response.status = status::kOk;
    response.ClearBody();
    detail::RemoveHeader(response.headers, "Content-Type");
    return Kept::kNext;
  }
  if (std::string_view since = ctx.Header("If-Modified-Since"); !since.empty()) {
    std::optional<std::time_t> t = ParseHttpDate(since);
    if (t && *t >= file->ModifiedAt()) {
      response.status = status::kNotModified;
      response.ClearBody();
      return Kept::kAnswered;
    }
  }
  response.status = status::kOk;
  response.ClearBody();
  response.file = file;
  ctx.SetHeader("Content-Type", file->ContentType());
  ctx.SetHeader("Last-Modified", FormatHttpDate(file->ModifiedAt()));
  return Kept::kAnswered;
}

// The file the request names below the prefix, as a relative path; nullopt
// when it can name none.
std::optional<std::string> RequestedFile(const detail::Request& request, std::size_t strip) {
  // The router matched the prefix on the path as sent; the file is named by the rest.
  return CleanStaticPath(std::string_view(request.path).substr(std::min(strip, request.path.size())));
}

}  // namespace

Route StaticRoute(std::string prefix, std::string dir) {
  auto cache = std::make_shared<detail::FileCache>(std::move(dir));
  const std::string matched = detail::MatchingPath(prefix.empty() ? "/" : prefix);
  const std::size_t strip = matched == "/" ? 0 : matched.size();

  // What the cache already holds answers here; opening a file is a build's work.
  auto kept = [cache, strip](KeptCtx& ctx) -> Kept {
    std::optional<std::string> relative = RequestedFile(CtxAccess::RequestOf(ctx), strip);
    std::shared_ptr<const detail::OpenFile> file;
    if (relative) {
      detail::FileCache::Known known = cache->Find(*relative);
      if (!known.known) return Kept::kBuild;
      file = std::move(known.file);
    }
    return Answer(ctx, CtxAccess::ResponseOf(ctx), std::move(file));
  };
  auto build = [cache, strip](Ctx& ctx) -> error::Expected<void> {
    std::optional<std::string> relative = RequestedFile(CtxAccess::RequestOf(ctx), strip);
    std::shared_ptr<const detail::OpenFile> file = relative ? cache->Get(*relative) : nullptr;
    if (Answer(ctx, CtxAccess::ResponseOf(ctx), std::move(file)) == Kept::kNext) return ctx.Next();
    return {};
  };
  return Route{.kept = std::move(kept), .build = std::move(build)};
}

}  // namespace http
