#pragma once

#include <memory>

#include "internal/interfaces/repository.h"
#include "lib/mysql/db.h"

namespace repositories {

// articleRepository is the article store over the shared connection pool;
// it holds nothing else, so it is used from any number of requests at once.
class articleRepository final : public interfaces::IArticleRepository {
 public:
  explicit articleRepository(std::shared_ptr<mysql::DB> db) : db(std::move(db)) {}

  error::Expected<std::vector<models::ArticlePreview>> GetAllPreview(
      const context::Context& ctx) const override;
  error::Expected<std::vector<models::ArticlePreview>> GetPreviewByTagID(const context::Context& ctx,
                                                                         std::int64_t tagID) const override;
  error::Expected<models::Article> GetByURL(const context::Context& ctx, std::string_view url) const override;
  error::Expected<models::Article> GetByID(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<std::vector<models::Article>> GetNewest(const context::Context& ctx,
                                                          std::int64_t limit) const override;
  error::Expected<std::vector<models::Article>> GetNewestByTagID(const context::Context& ctx,
                                                                 std::int64_t tagID,
                                                                 std::int64_t limit) const override;

 private:
  std::shared_ptr<mysql::DB> db;
};

std::shared_ptr<interfaces::IArticleRepository> NewArticleRepository(std::shared_ptr<mysql::DB> db);

}  // namespace repositories
