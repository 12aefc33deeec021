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
#include "lib/http/form.h"
#include "lib/http/negotiation.h"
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

constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

// The options made ready for use on every request.
struct Serving {
  std::vector<std::string> gzip_types;  // lower case
  std::string immutable_version;
  std::string max_age;  // the "Cache-Control" value, or ""

  explicit Serving(StaticOptions options) : immutable_version(std::move(options.immutable_version)) {
    for (const std::string& type : options.gzip_types) gzip_types.push_back(text::AsciiLower(type));
    if (options.max_age) max_age = "public, max-age=" + std::to_string(options.max_age->count());
  }

  // Whether `file` may be sent gzipped, so that its answers vary with Accept-Encoding.
  bool Compressible(const detail::OpenFile& file) const {
    if (gzip_types.empty() || !file.SharedContents()) return false;
    std::string_view type = file.ContentType();
    type = text::TrimBlanks(type.substr(0, type.find(';')));
    for (const std::string& wanted : gzip_types)
      if (text::EqualsIgnoreCase(type, wanted)) return true;
    return false;
  }

  // The "Cache-Control" value for the request target `target`, or "".
  std::string_view CacheControl(std::string_view target) const {
    if (!immutable_version.empty()) {
      const std::size_t query = target.find('?');
      std::optional<std::string> version;
      if (query != std::string_view::npos)
        for (auto& [key, value] : ParseUrlEncoded(target.substr(query + 1)))
          if (key == "v") version = std::move(value);
      if (version == immutable_version) return kImmutable;
    }
    return max_age;
  }
};

// Whether the client's copy of `file` is current.
bool NotModified(const KeptCtx& ctx, const detail::OpenFile& file) {
  const std::string_view since = ctx.Header("If-Modified-Since");
  if (since.empty()) return false;
  const std::optional<std::time_t> t = ParseHttpDate(since);
  return t && *t >= file.ModifiedAt();
}

// Whether this request for `file` is to be answered from its gzip copy.
bool WantsGzip(const KeptCtx& ctx, const Serving& serving, const detail::OpenFile& file) {
  return serving.Compressible(file) && AcceptsGzip(ctx.Header("Accept-Encoding")) && !NotModified(ctx, file);
}

// The answer for `file`, from `gzipped` when that is given and smaller (null
// file: nothing to serve, so the request is handed on with the response
// reset). Either part of the route ends here.
Kept Answer(KeptCtx& ctx, const Serving& serving, std::shared_ptr<const detail::OpenFile> file,
            const SharedBodyHandle& gzipped) {
  detail::Response& response = CtxAccess::ResponseOf(ctx);
  response.status = status::kOk;
  response.ClearBody();
  if (!file) {
    detail::RemoveHeader(response.headers, "Content-Type");
    return Kept::kNext;
  }
  if (serving.Compressible(*file)) ctx.Vary("Accept-Encoding");
  if (std::string_view cache_control = serving.CacheControl(ctx.OriginalURL()); !cache_control.empty())
    ctx.SetHeader("Cache-Control", cache_control);
  if (NotModified(ctx, *file)) {
    response.status = status::kNotModified;
    return Kept::kAnswered;
  }
  ctx.SetHeader("Content-Type", file->ContentType());
  ctx.SetHeader("Last-Modified", FormatHttpDate(file->ModifiedAt()));
  if (gzipped && gzipped->Size() < file->Size()) {
    ctx.SetHeader("Content-Encoding", "gzip");
    ctx.SendShared(gzipped);
  } else {
    response.file = std::move(file);
  }
  return Kept::kAnswered;
}

// The file the request names below the prefix, as a relative path; nullopt
// when it can name none.
std::optional<std::string> RequestedFile(const detail::Request& request, std::size_t strip) {
  // The router matched the prefix on the path as sent; the file is named by the rest.
  return CleanStaticPath(std::string_view(request.path).substr(std::min(strip, request.path.size())));
}

}  // namespace

Route StaticRoute(std::string prefix, std::string dir, StaticOptions options) {
  auto cache = std::make_shared<detail::FileCache>(std::move(dir));
  auto serving = std::make_shared<const Serving>(std::move(options));
  const std::string matched = detail::MatchingPath(prefix.empty() ? "/" : prefix);
  const std::size_t strip = matched == "/" ? 0 : matched.size();

  // What the cache already holds answers here; opening a file or making its
  // gzip copy is a build's work.
  auto kept = [cache, serving, strip](KeptCtx& ctx) -> Kept {
    std::optional<std::string> relative = RequestedFile(CtxAccess::RequestOf(ctx), strip);
    if (!relative) return Answer(ctx, *serving, nullptr, nullptr);
    detail::FileCache::Known known = cache->Find(*relative);
    if (!known.known) return Kept::kBuild;
    SharedBodyHandle gzipped;
    if (known.file && WantsGzip(ctx, *serving, *known.file)) {
      if (!known.gzipped) return Kept::kBuild;
      gzipped = std::move(known.gzipped);
    }
    return Answer(ctx, *serving, std::move(known.file), gzipped);
  };
  auto build = [cache, serving, strip](Ctx& ctx) -> error::Expected<void> {
    std::optional<std::string> relative = RequestedFile(CtxAccess::RequestOf(ctx), strip);
    std::shared_ptr<const detail::OpenFile> file = relative ? cache->Get(*relative) : nullptr;
    SharedBodyHandle gzipped;
    if (file && WantsGzip(ctx, *serving, *file)) gzipped = cache->Gzipped(*relative, file);
    if (Answer(ctx, *serving, std::move(file), gzipped) == Kept::kNext) return ctx.Next();
    return {};
  };
  return Route{.kept = std::move(kept), .build = std::move(build)};
}

}  // namespace http
