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
#include "internal/services/handler/publish_time.h"
#include "internal/services/handler/render.h"
#include "internal/services/handler/slug.h"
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
  const models::PublishedBy now = PublishedNow(app);
  if (size <= 0) {
    ERROR_TRY_ASSIGN(auto previews, articles.GetPreviewByTagID(c.Context(), now, tag.ID));
    return TagPageOf(app, c, tag, previews, std::nullopt);
  }
  ERROR_TRY_ASSIGN(const std::int64_t total, articles.CountByTagID(c.Context(), now, tag.ID));
  const std::optional<Page> page = PageOf(number, total, size);
  if (!page) return std::unexpected(http::NewError(http::status::kNotFound));
  ERROR_TRY_ASSIGN(auto previews,
                   articles.GetPreviewPageByTagID(c.Context(), now, tag.ID, page->size, page->Offset()));
  return TagPageOf(app, c, tag, previews, page);
}

constexpr std::string_view kTagKeyPrefix = "tag";
constexpr std::string_view kTagTemplate = "tag";

// The prefix of the cache keys of page `number` >= 2 of a tag:
// "page/N/tag/", which the tag's stored slug follows, apart from the main
// page's "page/N" and from every "tag" key. `number` is a parsed page number
// (ParsePageNumber), so short.
class TagPagePrefix {
 public:
  explicit TagPagePrefix(std::string_view number) {
    number = number.substr(0, kMaxDigits);
    char* at = buffer_.data();
    for (std::string_view part : {kHead, number, kTail}) at = std::copy(part.begin(), part.end(), at);
    size_ = static_cast<std::size_t>(at - buffer_.data());
  }
  std::string_view View() const { return {buffer_.data(), size_}; }

 private:
  static constexpr std::string_view kHead = "page/";
  static constexpr std::string_view kTail = "/tag/";
  static constexpr std::size_t kMaxDigits = 15;

  std::array<char, kHead.size() + kMaxDigits + kTail.size()> buffer_;
  std::size_t size_ = 0;
};

// The request function of a tag page: `number` is its page (1 for the
// first, whose key is "tag" and the slug).
error::Expected<void> ServeTagPage(const interfaces::IApp& app, http::Ctx& c, std::int64_t number) {
  const TagPagePrefix pagePrefix(c.Params("n"));
  const std::string_view prefix = number == 1 ? kTagKeyPrefix : pagePrefix.View();
  const auto plan = [&app, &c, prefix, number]() -> error::Expected<PagePlan> {
    ERROR_TRY_ASSIGN(auto stored, NotFoundIfNoRows(ReadBySlug(c.Params("tag"), [&](std::string_view slug) {
                       return app.GetTagRepository().GetByURL(c.Context(), slug);
                     })));
    // Kept under the slug as stored, like the article page: one entry
    // for every spelling the database's case-insensitive match accepts.
    std::string key = std::string(prefix) + stored.URL;
    return PagePlan{std::move(key),
                    [&app, &c, tag = std::move(stored), number] { return TagPage(app, c, tag, number); }};
  };
  const PageKeeper keeper = Keeper(app);
  const SlugKey key(keeper.cache, prefix, c.Params("tag"));
  return RenderCached(c, keeper, key.View(), kTagTemplate, plan);
}

}  // namespace

http::KeptHandler KeptTagPage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    const PageKeeper keeper = Keeper(app);
    return SendKeptPage(c, keeper, SlugKey(keeper.cache, kTagKeyPrefix, c.Params("tag")).View(),
                        kTagTemplate);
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
    const PageKeeper keeper = Keeper(app);
    const TagPagePrefix prefix(n);
    return SendKeptPage(c, keeper, SlugKey(keeper.cache, prefix.View(), c.Params("tag")).View(),
                        kTagTemplate);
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
