#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/env/settings.h"
#include "internal/services/feed/atom.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"
#include "lib/http/status.h"

namespace handler {
namespace {

// The render data of the page of `tag` listing `previews`: the whole list
// without `page`, else that page of it, with its own address and links to
// its neighbours.
error::Expected<tmpl::Map> TagPageOf(const interfaces::IApp& app, http::Ctx& c, const models::Tag& tag,
                                     const std::vector<models::ArticlePreview>& previews,
                                     const std::optional<Page>& page) {
  ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
  ERROR_TRY_ASSIGN(auto cardTags, CardTags(app, c, previews));
  const feed::Feed tagFeed = feed::TagFeed(tag);
  std::string description = "статьи с тегом " + tag.Tag;
  tmpl::Map data{
      {"headTitle", site::SiteTitle},
      {"headDescription", description},
      {"headKeywords", "программирование, статьи, блог, " + tag.Tag},
      {"pageTitle", "Тег<br>" + tag.Tag},
      {"articles", std::move(articles)},
      {"cardTags", std::move(cardTags)},
      {"tagFeedURL", app.GetSiteAddress() + tagFeed.SelfPath},
  };
  const std::string path = page ? PagePath(tagFeed.AlternatePath, page->number) : tagFeed.AlternatePath;
  AddHeadMeta(data, app, path, "website", "Тег «" + tag.Tag + "»", std::move(description));
  if (page) AddPager(data, *page, tagFeed.AlternatePath);
  return data;
}

// The render data of the page of `tag`: its published articles, all of them
// without a page size, else page `number` (one count and the page's rows;
// a page beyond the last is not found).
error::Expected<tmpl::Map> TagPage(const interfaces::IApp& app, http::Ctx& c, const models::Tag& tag,
                                   std::int64_t number) {
  const interfaces::IArticleRepository& articles = app.GetArticleRepository();
  const std::int64_t size = app.GetEnvService().GetSettings().pageSize.value;
  if (size <= 0) {
    ERROR_TRY_ASSIGN(auto previews, articles.GetPreviewByTagID(c.Context(), tag.ID));
    return TagPageOf(app, c, tag, previews, std::nullopt);
  }
  ERROR_TRY_ASSIGN(const std::int64_t total, articles.CountByTagID(c.Context(), tag.ID));
  const std::optional<Page> page = PageOf(number, total, size);
  if (!page) return std::unexpected(http::NewError(http::status::kNotFound));
  ERROR_TRY_ASSIGN(auto previews,
                   articles.GetPreviewPageByTagID(c.Context(), tag.ID, page->size, page->Offset()));
  return TagPageOf(app, c, tag, previews, page);
}

constexpr std::string_view kTagKeyPrefix = "tag";

// The cache key of page `number` >= 2 of the tag `slug`: "page/N/tag/" and
// the slug, apart from the main page's "page/N" and from every "tag" key.
// `number` is a parsed page number (ParsePageNumber), so short.
class TagPageKey {
 public:
  TagPageKey(std::string_view number, std::string_view slug)
      : prefix_(Prefix(number.substr(0, kMaxDigits))),
        key_(std::string_view(prefix_.data(),
                              kHead.size() + std::min(number.size(), kMaxDigits) + kTail.size()),
             slug) {}
  std::string_view View() const { return key_.View(); }

 private:
  static constexpr std::string_view kHead = "page/";
  static constexpr std::string_view kTail = "/tag/";
  static constexpr std::size_t kMaxDigits = 15;
  using Buffer = std::array<char, kHead.size() + kMaxDigits + kTail.size()>;

  static Buffer Prefix(std::string_view number) {
    Buffer out{};
    char* at = out.data();
    for (std::string_view part : {kHead, number, kTail}) at = std::copy(part.begin(), part.end(), at);
    return out;
  }

  Buffer prefix_;
  CacheKey key_;
};

// The request function of a tag page: `number` is its page (1 for the
// first, whose key is "tag" and the slug).
error::Expected<void> ServeTagPage(const interfaces::IApp& app, http::Ctx& c, std::int64_t number) {
  const auto keyOf = [number, &c](std::string_view slug) {
    return number == 1 ? std::string(CacheKey(kTagKeyPrefix, slug).View())
                       : std::string(TagPageKey(c.Params("n"), slug).View());
  };
  const auto plan = [&app, &c, &keyOf, number]() -> error::Expected<PagePlan> {
    ERROR_TRY_ASSIGN(auto stored,
                     NotFoundIfNoRows(app.GetTagRepository().GetByURL(c.Context(), c.Params("tag"))));
    // Kept under the slug as stored, like the article page: one entry
    // for every spelling the database's case-insensitive match accepts.
    std::string key = keyOf(stored.URL);
    return PagePlan{std::move(key),
                    [&app, &c, tag = std::move(stored), number] { return TagPage(app, c, tag, number); }};
  };
  return RenderCached(c, app.GetCacheService(), app.GetViews(), keyOf(c.Params("tag")), "tag", plan);
}

}  // namespace

http::KeptHandler KeptTagPage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    return SendKeptPage(c, app.GetCacheService(), CacheKey(kTagKeyPrefix, c.Params("tag")).View());
  };
}

http::Handler TagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) { return ServeTagPage(app, c, 1); };
}

http::KeptHandler KeptTagPageN(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    const std::string_view n = c.Params("n");
    // Not a page number: no page of this route, so the not-found page answers.
    if (!ParsePageNumber(n)) return http::Kept::kNext;
    return SendKeptPage(c, app.GetCacheService(), TagPageKey(n, c.Params("tag")).View());
  };
}

http::Handler TagPageNHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::optional<std::int64_t> number = ParsePageNumber(c.Params("n"));
    if (!number) return std::unexpected(http::NewError(http::status::kNotFound));
    if (*number == 1)
      return c.Redirect("/tag/" + std::string(c.Params("tag")), http::status::kMovedPermanently);
    return ServeTagPage(app, c, *number);
  };
}

}  // namespace handler
