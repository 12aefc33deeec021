#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/published_by.h"
#include "internal/models/revision.h"
#include "internal/models/tag.h"
#include "lib/context/context.h"
#include "lib/error/error.h"

namespace interfaces {

// What an article write returns when another article already has its URL:
// found before writing, or refused by the database's unique key when two
// saves race. Compare by identity.
inline const error::Error ErrArticleURLTaken = error::Error::Distinguished("article url already taken");

// IArticleRepository reads and writes articles. Every read runs one query
// with the caller's context and returns its result or the database's error
// unchanged. A single read of no row returns mysql::ErrNoRows (compare by
// identity); a list of no rows is empty. Every write is one transaction over
// the article row and its tag links: it happens whole or not at all, locks
// the article row before its links, and runs once more when the database
// gave up on its locks (a deadlock, a lock-wait timeout). Safe to call from
// many requests at once.
//
// The reads of published articles take the moment they are for
// (models::PublishedBy): an article whose publish time is later is left out,
// as if it were not published yet.
class IArticleRepository {
 public:
  virtual ~IArticleRepository() = default;
  // Published articles, newest first.
  virtual error::Expected<std::vector<models::ArticlePreview>> GetAllPreview(
      const context::Context& ctx, const models::PublishedBy& by) const = 0;
  // Published articles linked to the tag, newest first, once per link row.
  virtual error::Expected<std::vector<models::ArticlePreview>> GetPreviewByTagID(
      const context::Context& ctx, const models::PublishedBy& by, std::int64_t tagID) const = 0;
  // The article with this slug or id, published or hidden.
  virtual error::Expected<models::Article> GetByURL(const context::Context& ctx,
                                                    std::string_view url) const = 0;
  virtual error::Expected<models::Article> GetByID(const context::Context& ctx, std::int64_t id) const = 0;
  // The `limit` newest published articles, whole (body included), newest
  // first, read with one query; the feeds use it.
  virtual error::Expected<std::vector<models::Article>> GetNewest(const context::Context& ctx,
                                                                  const models::PublishedBy& by,
                                                                  std::int64_t limit) const = 0;
  // The same for the published articles linked to the tag, once per link row.
  virtual error::Expected<std::vector<models::Article>> GetNewestByTagID(const context::Context& ctx,
                                                                         const models::PublishedBy& by,
                                                                         std::int64_t tagID,
                                                                         std::int64_t limit) const = 0;
  // The earliest publish time of a published article that is later than
  // `after` (a stored date-time text), as stored; none when no article
  // waits for its time.
  virtual error::Expected<std::optional<std::string>> NextScheduled(const context::Context& ctx,
                                                                    std::string_view after) const = 0;

  // Hidden articles (drafts), newest first.
  virtual error::Expected<std::vector<models::ArticlePreview>> GetAllHidden(
      const context::Context& ctx) const = 0;
  // The Markdown source of article `id`, which its Text was made from;
  // invalid for an article written in HTML. mysql::ErrNoRows for no article.
  virtual error::Expected<mysql::NullString> GetMarkdownByID(const context::Context& ctx,
                                                             std::int64_t id) const = 0;

  // Pages of the lists above: `limit` entries after the first `offset`, by
  // publish time and then by id, newest first, so that articles of the same
  // time keep one order and every page boundary falls between two of them.
  // Each Count... is the length of the whole list (a tag's counts its link
  // rows, as its list does).
  virtual error::Expected<std::vector<models::ArticlePreview>> GetPreviewPage(const context::Context& ctx,
                                                                              const models::PublishedBy& by,
                                                                              std::int64_t limit,
                                                                              std::int64_t offset) const = 0;
  virtual error::Expected<std::int64_t> CountPublished(const context::Context& ctx,
                                                       const models::PublishedBy& by) const = 0;
  virtual error::Expected<std::vector<models::ArticlePreview>> GetPreviewPageByTagID(
      const context::Context& ctx, const models::PublishedBy& by, std::int64_t tagID, std::int64_t limit,
      std::int64_t offset) const = 0;
  virtual error::Expected<std::int64_t> CountByTagID(const context::Context& ctx,
                                                     const models::PublishedBy& by,
                                                     std::int64_t tagID) const = 0;
  virtual error::Expected<std::vector<models::ArticlePreview>> GetHiddenPage(const context::Context& ctx,
                                                                             std::int64_t limit,
                                                                             std::int64_t offset) const = 0;
  virtual error::Expected<std::int64_t> CountHidden(const context::Context& ctx) const = 0;
  // Every published article in the pages' order, as headings.
  virtual error::Expected<std::vector<models::ArticleHeading>> GetPublishedHeadings(
      const context::Context& ctx, const models::PublishedBy& by) const = 0;
  // Up to `limit` articles that `by` shows, whole, with ids above
  // `afterID`, by id: the search index reads every public article in such
  // batches.
  virtual error::Expected<std::vector<models::Article>> GetPublicBatch(const context::Context& ctx,
                                                                       const models::PublishedBy& by,
                                                                       std::int64_t afterID,
                                                                       std::int64_t limit) const = 0;
  // Inserts the article (its ID is ignored) with its Markdown source
  // (`markdown`, invalid for HTML) and one link per tag id; gives the new id.
  // Empty nullable texts, and invalid ones, are stored as NULL. A URL
  // another article has gives ErrArticleURLTaken.
  virtual error::Expected<std::int64_t> Create(const context::Context& ctx, const models::Article& article,
                                               const mysql::NullString& markdown,
                                               std::span<const std::int64_t> tagIDs) const = 0;
  // Keeps the stored version of article.ID as a revision (its tags with it;
  // only the newest kMaxKeptRevisions stay), then rewrites the row with
  // `markdown` and replaces its links by one per tag id. An unknown id (an
  // article removed meanwhile) changes nothing and gives mysql::ErrNoRows.
  // A URL another article has gives ErrArticleURLTaken.
  virtual error::Expected<void> Update(const context::Context& ctx, const models::Article& article,
                                       const mysql::NullString& markdown,
                                       std::span<const std::int64_t> tagIDs) const = 0;
  // Deletes the article, its links and its revisions; an unknown id succeeds.
  virtual error::Expected<void> Delete(const context::Context& ctx, std::int64_t id) const = 0;
};

// How many versions replaced by saves are kept per article, and how many
// autosaves (editing sessions) per article, apart from those.
inline constexpr std::int64_t kMaxKeptRevisions = 50;
inline constexpr std::int64_t kMaxAutosaves = 20;

// What an autosave returns when its session is another article's.
inline const error::Error ErrSessionTaken = error::Error::Distinguished("editing session of another article");

// IRevisionRepository keeps the author's autosaves and reads the revisions
// of articles (the versions the article store keeps at each save). It never
// touches article or article_tag, so nothing it does changes a page. Safe
// to call from many requests at once.
class IRevisionRepository {
 public:
  virtual ~IRevisionRepository() = default;
  // The revisions of article `articleID` (none: the autosaves of articles
  // not saved yet), newest first.
  virtual error::Expected<std::vector<models::RevisionEntry>> GetByArticleID(
      const context::Context& ctx, std::optional<std::int64_t> articleID) const = 0;
  // One revision; mysql::ErrNoRows for an unknown id.
  virtual error::Expected<models::Revision> GetByID(const context::Context& ctx, std::int64_t id) const = 0;
  // Stores revision.Kind == Autosave under revision.Session: the session's
  // earlier autosave is replaced, and only the newest kMaxAutosaves of the
  // article stay. revision.ID is ignored. A session that another article's
  // autosave holds gives ErrSessionTaken and changes nothing.
  virtual error::Expected<void> Autosave(const context::Context& ctx,
                                         const models::Revision& revision) const = 0;
  // Drops the autosave of `session` for that article, if any: its work was saved.
  virtual error::Expected<void> DropAutosave(const context::Context& ctx,
                                             std::optional<std::int64_t> articleID,
                                             std::string_view session) const = 0;
};

// ITagRepository reads and writes tags, one statement per operation, with
// the caller's context; errors come back unchanged, and a single read of no
// row returns mysql::ErrNoRows. Lists come in the database's order. Safe to
// call from many requests at once.
class ITagRepository {
 public:
  virtual ~ITagRepository() = default;
  // Tags linked to at least one article published by `by`, each once.
  virtual error::Expected<std::vector<models::Tag>> GetAllUsed(const context::Context& ctx,
                                                               const models::PublishedBy& by) const = 0;
  virtual error::Expected<models::Tag> GetByURL(const context::Context& ctx, std::string_view url) const = 0;
  virtual error::Expected<models::Tag> GetByID(const context::Context& ctx, std::int64_t id) const = 0;
  virtual error::Expected<std::vector<models::Tag>> GetAll(const context::Context& ctx) const = 0;
  // The tags of one article, once per link row.
  virtual error::Expected<std::vector<models::Tag>> GetByArticleID(const context::Context& ctx,
                                                                   std::int64_t articleID) const = 0;
  // The tags of each of these articles (published or hidden), each tag once
  // per article, by name then id, read with one query however many ids are
  // given; an article without links has no key. No ids runs no query.
  virtual error::Expected<std::map<std::int64_t, std::vector<models::Tag>>> GetByArticleIDs(
      const context::Context& ctx, std::span<const std::int64_t> articleIDs) const = 0;
  // Every link row whose article is published by `by` and whose tag
  // exists, by article and then as GetByArticleIDs orders each article's tags.
  virtual error::Expected<std::vector<models::TagLink>> GetPublishedLinks(
      const context::Context& ctx, const models::PublishedBy& by) const = 0;
  // Whether any link row, to a published or hidden article, names the tag.
  virtual error::Expected<bool> IsUsed(const context::Context& ctx, std::int64_t id) const = 0;
  // Inserts tag.Tag and tag.URL; the database picks the id (tag.ID is ignored).
  virtual error::Expected<void> Add(const context::Context& ctx, const models::Tag& tag) const = 0;
  // Sets name and slug of the row tag.ID; an unknown id changes nothing and succeeds.
  virtual error::Expected<void> Update(const context::Context& ctx, const models::Tag& tag) const = 0;
  // Deletes the tag row only (its link rows stay); an unknown id succeeds.
  virtual error::Expected<void> Delete(const context::Context& ctx, std::int64_t id) const = 0;
};

}  // namespace interfaces
