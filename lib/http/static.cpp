#include "lib/http/static.h"

#include <memory>

#include "lib/http/ctx.h"
#include "lib/http/detail/ctx_access.h"
#include "lib/http/detail/file_cache.h"
#include "lib/http/detail/http_date.h"
#include "lib/http/detail/router.h"
#include "lib/http/detail/static_path.h"

namespace http {

using detail::CtxAccess;

Handler StaticHandler(std::string prefix, std::string dir) {
  auto cache = std::make_shared<detail::FileCache>(std::move(dir));
  const std::string matched = detail::DetectionPath(prefix.empty() ? "/" : prefix);
  const std::size_t strip = matched == "/" ? 0 : matched.size();

  return [cache, strip](Ctx& ctx) -> error::Expected<void> {
    detail::Request& request = CtxAccess::RequestOf(ctx);
    detail::Response& response = CtxAccess::ResponseOf(ctx);

    // The router matched the prefix on the path as sent; the file is named by the rest.
    std::string_view rest = std::string_view(request.path).substr(std::min(strip, request.path.size()));
    std::optional<std::string> relative = detail::CleanStaticPath(rest);
    std::shared_ptr<const detail::OpenFile> file = relative ? cache->Get(*relative) : nullptr;
    if (!file) {
      response.status = 200;
      response.body.clear();
      response.file.reset();
      detail::RemoveHeader(response.headers, "Content-Type");
      return ctx.Next();
    }

    if (std::string_view since = ctx.Get("If-Modified-Since"); !since.empty()) {
      std::optional<std::time_t> t = detail::ParseHttpDate(since);
      if (t && *t >= file->ModifiedAt()) {
        response.status = 304;
        response.body.clear();
        response.file.reset();
        return {};
      }
    }
    response.status = 200;
    response.body.clear();
    response.file = file;
    ctx.Set("Content-Type", file->ContentType());
    ctx.Set("Last-Modified", detail::FormatHttpDate(file->ModifiedAt()));
    return {};
  };
}

}  // namespace http
