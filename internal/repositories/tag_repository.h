/*
 * Declares how tags and their links to articles are read and changed in the database, with
 * failures handed back through error::Expected. Every operation is const, since it changes rows
 * and not the object. blogIndex passes one PublishedBy value to both GetAllUsed and
 * GetPublishedLinks, so the two judge by the same moment what is out.
 */
#pragma once

#include <memory>

#include "internal/interfaces/repository.h"
#include "lib/mysql/db.h"

namespace repositories {

// tagRepository is the tag store over the shared connection pool; it holds
// nothing else, so it is used from any number of requests at once. Each
// operation is one statement, without a transaction.
class tagRepository final : public interfaces::ITagRepository {
 public:
  explicit tagRepository(std::shared_ptr<mysql::DB> db) : db(std::move(db)) {}

  error::Expected<std::vector<models::Tag>> GetAllUsed(const context::Context& ctx,
                                                       const models::PublishedBy& by) const override;
  error::Expected<models::Tag> GetByURL(const context::Context& ctx, std::string_view url) const override;
  error::Expected<models::Tag> GetByID(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<std::vector<models::Tag>> GetAll(const context::Context& ctx) const override;
  error::Expected<std::vector<models::Tag>> GetByArticleID(const context::Context& ctx,
                                                           std::int64_t articleID) const override;
  error::Expected<std::map<std::int64_t, std::vector<models::Tag>>> GetByArticleIDs(
      const context::Context& ctx, std::span<const std::int64_t> articleIDs) const override;
  // Equal links of one article must come next to each other, because blogIndex::Build drops a
  // repeat only by comparing it with the last tag it kept: tags 4, 4, 7 become 4, 7, while 4, 7, 4
  // would keep 4 twice.
  error::Expected<std::vector<models::TagLink>> GetPublishedLinks(
      const context::Context& ctx, const models::PublishedBy& by) const override;
  error::Expected<bool> IsUsed(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<void> Add(const context::Context& ctx, const models::Tag& tag) const override;
  error::Expected<void> Update(const context::Context& ctx, const models::Tag& tag) const override;
  error::Expected<void> Delete(const context::Context& ctx, std::int64_t id) const override;

 private:
  std::shared_ptr<mysql::DB> db;
};

std::shared_ptr<interfaces::ITagRepository> NewTagRepository(std::shared_ptr<mysql::DB> db);

}  // namespace repositories
