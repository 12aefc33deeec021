#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "internal/helpers/reading_time.h"
#include "internal/helpers/toc.h"
#include "internal/interfaces/blog_index.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/services/feed/xml_text.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/navigation.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/render.h"
#include "internal/services/handler/slug.h"
#include "internal/services/site/site.h"
#include "lib/http/status.h"
#include "lib/text/percent.h"

namespace handler {

namespace {

// The table of contents of a body, from the ids its headings carry, so that
// the page needs no read of its own for it; nothing below kMinTocHeadings.
tmpl::List TableOfContents(std::string_view body) {
  const std::vector<helpers::TocEntry> entries = helpers::TableOfContents(body);
  if (entries.size() < kMinTocHeadings) return {};
  int top = 6;
  for (const helpers::TocEntry& entry : entries) top = std::min(top, entry.level);
  tmpl::List toc;
  for (const helpers::TocEntry& entry : entries) {
    toc.push_back(tmpl::Map{
        {"level", std::int64_t{entry.level - top}}, {"id", entry.id}, {"text", tmpl::Html{entry.html}}});
  }
  return toc;
}

// An article another page links to: its address and title.
tmpl::Map HeadingView(const models::ArticleHeading& heading) {
  return tmpl::Map{{"URL", heading.URL}, {"Title", heading.Title}};
}

// The ways on from the article, from the index alone: "previousArticle"
// and "nextArticle" by publish time, "relatedArticles" by shared tags.
// An article the index does not hold (a draft's preview) gets none.
void AddWaysOn(tmpl::Map& data, const interfaces::BlogIndex& index, std::int64_t articleID) {
  const Neighbours around = NeighboursOf(index, articleID);
  if (around.previous) data["previousArticle"] = HeadingView(*around.previous);
  if (around.next) data["nextArticle"] = HeadingView(*around.next);
  tmpl::List related;
  for (const models::ArticleHeading* heading : RelatedTo(index, articleID, kMaxRelatedArticles))
    related.push_back(HeadingView(*heading));
  if (!related.empty()) data["relatedArticles"] = std::move(related);
}

// The page data; the article's own tags are read after the sidebar's
// unless `givenTags` holds them.
error::Expected<tmpl::Map> PageData(const interfaces::IApp& app, http::Ctx& c, const models::Article& stored,
                                    std::optional<std::span<const models::Tag>> givenTags) {
  ERROR_TRY_ASSIGN(auto article, mapper::ConvertArticleModelToDTO(stored));
  // The sidebar is the same on every article page: it comes from the blog
  // index, read once per cache generation, so a page reads only its own rows.
  ERROR_TRY_ASSIGN(const std::shared_ptr<const interfaces::BlogIndex> index,
                   app.GetBlogIndex().Get(c.Context()));

  // A published article's own tags are in the index's links too; only
  // others (a draft's preview) read them, unless `givenTags` holds them.
  std::optional<std::vector<dto::TagDTO>> ownTags;
  if (givenTags) {
    ownTags = mapper::ConvertTagModelsToDTO(*givenTags);
  } else {
    ownTags = index->TagsOf(stored.ID);
  }
  if (!ownTags) {
    const std::int64_t id = stored.ID;
    ERROR_TRY_ASSIGN(auto tagsOf, app.GetTagRepository().GetByArticleIDs(c.Context(), std::span(&id, 1)));
    ownTags = mapper::ConvertTagModelsToDTO(tagsOf[stored.ID]);
  }
  ERROR_TRY_ASSIGN(std::string publishedTime, feed::StoredTimeToRFC3339(stored.PublishTime));

  std::string pageTitle = "Статья<br>" + article.Title;
  std::string headDescription = article.MetaDescription;
  std::string headKeywords = article.MetaKeywords;
  // A link preview wants some description: the teaser stands in for a missing one.
  std::string ogDescription = !headDescription.empty() ? headDescription : stored.PreviewText.String;
  std::string ogTitle = article.Title;
  std::string ogImage = AbsoluteAddress(app.GetSiteAddress(), article.Image);
  tmpl::Map data{
      {"headTitle", site::SiteTitle},
      {"headDescription", std::move(headDescription)},
      {"headKeywords", std::move(headKeywords)},
      {"pageTitle", std::move(pageTitle)},
      {"article", std::move(article)},
      {"sidebarArticles", index->newest},
      {"sidebarTags", index->usedTags},
      {"articleTags", std::move(*ownTags)},
      {"publishedTime", std::move(publishedTime)},
      {"ogImage", std::move(ogImage)},
      {"readingTime", std::to_string(helpers::ReadingMinutes(stored.Text)) + " мин чтения"},
  };
  AddWaysOn(data, *index, stored.ID);
  if (tmpl::List toc = TableOfContents(stored.Text); !toc.empty()) data["toc"] = std::move(toc);
  AddHeadMeta(data, app, "/article/" + text::EscapePathSegment(stored.URL), "article", std::move(ogTitle),
              std::move(ogDescription));
  return data;
}

}  // namespace

error::Expected<tmpl::Map> ArticlePageData(const interfaces::IApp& app, http::Ctx& c,
                                           const models::Article& stored) {
  return PageData(app, c, stored, std::nullopt);
}

error::Expected<tmpl::Map> ArticlePageData(const interfaces::IApp& app, http::Ctx& c,
                                           const models::Article& stored,
                                           std::span<const models::Tag> ownTags) {
  return PageData(app, c, stored, ownTags);
}

namespace {
constexpr std::string_view kArticleKeyPrefix = "article";
constexpr std::string_view kArticleTemplate = "article";
}  // namespace

http::KeptHandler KeptArticlePage(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    const PageKeeper keeper = Keeper(app);
    return SendKeptPage(c, keeper, SlugKey(keeper.cache, kArticleKeyPrefix, c.Params("article")).View(),
                        kArticleTemplate);
  };
}

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const auto plan = [&app, &c]() -> error::Expected<PagePlan> {
      ERROR_TRY_ASSIGN(auto stored,
                       NotFoundIfNoRows(ReadBySlug(c.Params("article"), [&](std::string_view slug) {
                         return app.GetArticleRepository().GetByURL(c.Context(), slug);
                       })));
      // The database matches slugs regardless of letter case, and a slug
      // may come escaped, so the page is kept under the slug as stored:
      // every spelling shares one entry, and spellings from outside
      // cannot grow the cache.
      std::string key = std::string(kArticleKeyPrefix) + stored.URL;
      return PagePlan{std::move(key),
                      [&app, &c, article = std::move(stored)]() -> error::Expected<tmpl::Map> {
                        // A draft is no page for readers; the author previews it elsewhere.
                        if (!article.IsActive)
                          return std::unexpected(http::NewError(http::status::kNotFound));
                        return ArticlePageData(app, c, article);
                      }};
    };
    const PageKeeper keeper = Keeper(app);
    const SlugKey key(keeper.cache, kArticleKeyPrefix, c.Params("article"));
    return RenderCached(c, keeper, key.View(), kArticleTemplate, plan);
  };
}

}  // namespace handler
