#include "internal/repositories/article_repository.h"

#include "internal/repositories/collect_rows.h"

namespace repositories {
namespace {

constexpr std::string_view kGetAllPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 ORDER BY "
    "publish_time DESC";
constexpr std::string_view kGetPreviewByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, article_tag at "
    "WHERE "
    "a.is_active = 1 AND at.article_id = a.id AND at.tag_id = ? ORDER BY a.publish_time DESC";
constexpr std::string_view kGetByURL =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM "
    "article WHERE url = ? LIMIT 1";
constexpr std::string_view kGetByID =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM "
    "article WHERE id = ? LIMIT 1";

error::Expected<void> ScanPreview(mysql::Rows& rows, models::ArticlePreview& a) {
  return rows.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.PreviewText, a.Image);
}

error::Expected<models::Article> ReadArticle(mysql::Row row) {
  models::Article a;
  ERROR_TRY(row.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText, a.MetaKeywords,
                     a.MetaDescription, a.IsActive));
  return a;
}

}  // namespace

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetAllPreview(
    const context::Context& ctx) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetAllPreview), ScanPreview);
}

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetPreviewByTagID(
    const context::Context& ctx, std::int64_t tagID) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetPreviewByTagID, tagID), ScanPreview);
}

error::Expected<models::Article> articleRepository::GetByURL(const context::Context& ctx,
                                                             std::string_view url) const {
  return ReadArticle(db->QueryRow(ctx, kGetByURL, url));
}

error::Expected<models::Article> articleRepository::GetByID(const context::Context& ctx,
                                                            std::int64_t id) const {
  return ReadArticle(db->QueryRow(ctx, kGetByID, id));
}

std::shared_ptr<interfaces::IArticleRepository> NewArticleRepository(std::shared_ptr<mysql::DB> db) {
  return std::make_shared<articleRepository>(std::move(db));
}

}  // namespace repositories
