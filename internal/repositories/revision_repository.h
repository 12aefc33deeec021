#pragma once

#include <memory>

#include "internal/interfaces/repository.h"
#include "lib/mysql/db.h"

namespace repositories {

// revisionRepository keeps autosaves in article_revision and reads the
// revisions there over the shared connection pool; it holds nothing else,
// so it is used from any number of requests at once. The versions replaced
// by saves are written by the article store, in the save's transaction.
class revisionRepository final : public interfaces::IRevisionRepository {
 public:
  explicit revisionRepository(std::shared_ptr<mysql::DB> db) : db(std::move(db)) {}

  error::Expected<std::vector<models::RevisionEntry>> GetByArticleID(
      const context::Context& ctx, std::optional<std::int64_t> articleID) const override;
  error::Expected<models::Revision> GetByID(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<void> Autosave(const context::Context& ctx,
                                 const models::Revision& revision) const override;
  error::Expected<void> DropAutosave(const context::Context& ctx, std::optional<std::int64_t> articleID,
                                     std::string_view session) const override;

 private:
  std::shared_ptr<mysql::DB> db;
};

std::shared_ptr<interfaces::IRevisionRepository> NewRevisionRepository(std::shared_ptr<mysql::DB> db);

}  // namespace repositories
