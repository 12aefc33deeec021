#include <memory>

#include "internal/interfaces/blog_index.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/navigation.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"

namespace handler {
namespace {

// No other key begins with "u", so no slug after a prefix can spell it.
constexpr std::string_view kTagIndexKey = "used-tags";
constexpr std::string_view kTagIndexTemplate = "tags";
constexpr std::string_view kTagIndexDescription = "Все темы блога: теги и число статей с каждым";

// The tag index: every used tag with its count of published articles,
// from the blog index, so the page reads nothing of its own.
error::Expected<tmpl::Map> TagIndexPage(const interfaces::IApp& app, http::Ctx& c) {
  ERROR_TRY_ASSIGN(const std::shared_ptr<const interfaces::BlogIndex> index,
                   app.GetBlogIndex().Get(c.Context()));
  tmpl::List tags;
  for (const TagUse& use : TagsByUse(*index)) {
    tags.push_back(tmpl::Map{
        {"URL", use.tag.URL}, {"Tag", use.tag.Tag}, {"count", static_cast<std::int64_t>(use.articles)}});
  }
  tmpl::Map data{
      {"headTitle", site::SiteTitle},
      {"headDescription", std::string(kTagIndexDescription)},
      {"headKeywords", site::SiteKeywords},
      {"pageTitle", "Теги"},
      {"tabTitle", "Теги"},
      {"tags", std::move(tags)},
  };
  AddHeadMeta(data, app, kTagIndexPath, "website", "Теги", std::string(kTagIndexDescription));
  return data;
}

}  // namespace

http::KeptHandler KeptTagIndex(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) { return SendKeptPage(c, Keeper(app), kTagIndexKey, kTagIndexTemplate); };
}

http::Handler TagIndexHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    return RenderCached(c, Keeper(app), kTagIndexKey, kTagIndexTemplate,
                        [&] { return TagIndexPage(app, c); });
  };
}

}  // namespace handler
