/*
 * Declares the article store that callers reach through interfaces::IArticleRepository. Published
 * lists, counts and batches take a models::PublishedBy, while the hidden lists and the lookups by
 * URL or id take none, so the signature shows which results depend on it. Paged reads are paired
 * with a count that takes the same filter. Each call gets its own context and reports failure
 * through error::Expected. The pool pointer is the only state, so no call depends on an earlier
 * one having run on the same object.
 */
#pragma once

#include <memory>

#include "internal/interfaces/repository.h"
#include "lib/mysql/db.h"

namespace repositories {

// articleRepository is the article store over the shared connection pool;
// it holds nothing else, so it is used from any number of requests at once.
// Writes run in a transaction of their own (mysql::Tx).
class articleRepository final : public interfaces::IArticleRepository {
 public:
  // The parameter hides the member of the same name, so std::move(db) empties the parameter and
  // not the field. With explicit, a bare pool pointer does not turn into a repository unnoticed.
  explicit articleRepository(std::shared_ptr<mysql::DB> db) : db(std::move(db)) {}

  error::Expected<std::vector<models::ArticlePreview>> GetAllPreview(
      const context::Context& ctx, const models::PublishedBy& by) const override;
  error::Expected<std::vector<models::ArticlePreview>> GetPreviewByTagID(const context::Context& ctx,
                                                                         const models::PublishedBy& by,
                                                                         std::int64_t tagID) const override;
  // Neither this lookup nor GetByID takes a PublishedBy, so a caller that serves the public can't
  // pass the publication condition here.
  error::Expected<models::Article> GetByURL(const context::Context& ctx, std::string_view url) const override;
  error::Expected<models::Article> GetByID(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<std::vector<models::Article>> GetNewest(const context::Context& ctx,
                                                          const models::PublishedBy& by,
                                                          std::int64_t limit) const override;
  error::Expected<std::vector<models::Article>> GetNewestByTagID(const context::Context& ctx,
                                                                 const models::PublishedBy& by,
                                                                 std::int64_t tagID,
                                                                 std::int64_t limit) const override;
  // The optional sits inside the Expected, which keeps two outcomes apart: an error means the
  // question could not be answered, an empty optional is a successful answer without a value.
  error::Expected<std::optional<std::string>> NextScheduled(const context::Context& ctx,
                                                            std::string_view after) const override;
  error::Expected<std::vector<models::ArticlePreview>> GetAllHidden(
      const context::Context& ctx) const override;
  // NullString keeps a NULL column apart from an empty text, which a plain string could not do.
  error::Expected<mysql::NullString> GetMarkdownByID(const context::Context& ctx,
                                                     std::int64_t id) const override;
  // Limit is the page size and offset the rows to skip: the third page of 10 has limit 10 and
  // offset 20. Pass CountPublished the same PublishedBy, or the number of pages may not fit the
  // rows.
  error::Expected<std::vector<models::ArticlePreview>> GetPreviewPage(const context::Context& ctx,
                                                                      const models::PublishedBy& by,
                                                                      std::int64_t limit,
                                                                      std::int64_t offset) const override;
  error::Expected<std::int64_t> CountPublished(const context::Context& ctx,
                                               const models::PublishedBy& by) const override;
  // CountByTagID is the matching total and needs the same tagID and PublishedBy.
  error::Expected<std::vector<models::ArticlePreview>> GetPreviewPageByTagID(
      const context::Context& ctx, const models::PublishedBy& by, std::int64_t tagID, std::int64_t limit,
      std::int64_t offset) const override;
  error::Expected<std::int64_t> CountByTagID(const context::Context& ctx, const models::PublishedBy& by,
                                             std::int64_t tagID) const override;
  // Paired with CountHidden; neither takes a PublishedBy.
  error::Expected<std::vector<models::ArticlePreview>> GetHiddenPage(const context::Context& ctx,
                                                                     std::int64_t limit,
                                                                     std::int64_t offset) const override;
  error::Expected<std::int64_t> CountHidden(const context::Context& ctx) const override;
  error::Expected<std::vector<models::ArticleHeading>> GetPublishedHeadings(
      const context::Context& ctx, const models::PublishedBy& by) const override;
  // Markdown and tag ids travel beside the article rather than inside it, here and in Update, so a
  // caller has to pass both on every save.
  error::Expected<std::int64_t> Create(const context::Context& ctx, const models::Article& article,
                                       const mysql::NullString& markdown,
                                       std::span<const std::int64_t> tagIDs) const override;
  error::Expected<void> Update(const context::Context& ctx, const models::Article& article,
                               const mysql::NullString& markdown,
                               std::span<const std::int64_t> tagIDs) const override;
  error::Expected<void> Delete(const context::Context& ctx, std::int64_t id) const override;
  // Continues from an id instead of an offset, so a caller walks the articles by passing on the
  // last id it got. Rows added or removed before that id don't shift the next batch, as they would
  // with an offset.
  error::Expected<std::vector<models::Article>> GetPublicBatch(const context::Context& ctx,
                                                               const models::PublishedBy& by,
                                                               std::int64_t afterID,
                                                               std::int64_t limit) const override;

 private:
  // ErrArticleURLTaken when an article other than ownID has the URL.
  error::Expected<void> CheckURLFree(const context::Context& ctx, std::string_view url,
                                     std::int64_t ownID) const;

  // Constness stops at the pointer, which is why the const methods can still write through it.
  // Sharing ownership keeps the pool alive as long as the repository.
  std::shared_ptr<mysql::DB> db;
};

// Returns the interface type, so callers don't depend on the concrete class.
std::shared_ptr<interfaces::IArticleRepository> NewArticleRepository(std::shared_ptr<mysql::DB> db);

}  // namespace repositories
