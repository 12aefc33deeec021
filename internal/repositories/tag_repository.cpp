/*
 * Reads and writes tags and their links to articles. Most reads pass a fixed statement and a row
 * scanner to CollectRows, and lookups of one tag go through ReadTag. The exception is
 * GetByArticleIDs, which builds its IN list at run time and works in batches. Reads for published
 * articles require is_active and a publish time no later than the given limit. The simple writes
 * return only success or the error, not how many rows they touched.
 */
#include "internal/repositories/tag_repository.h"

#include <algorithm>
#include <string>

#include "internal/repositories/collect_rows.h"

namespace repositories {
namespace {

// GROUP BY reduces a tag used by several published articles to one row. No order is set, so
// callers that need one must sort.
constexpr std::string_view kGetAllUsed =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id IN(SELECT "
    "id FROM article WHERE is_active = 1 AND publish_time <= ?) GROUP BY t.id";
constexpr std::string_view kGetByURL = "SELECT id, url, tag FROM tag WHERE url = ? LIMIT 1";
constexpr std::string_view kGetByID = "SELECT id, url, tag FROM tag WHERE id = ? LIMIT 1";
constexpr std::string_view kGetAll = "SELECT id, url, tag FROM tag";
// Sets no order, unlike the query for several articles.
constexpr std::string_view kGetByArticleID =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id = ?";
// The IN list gets one "?" per id; the ids themselves are always bound.
constexpr std::string_view kGetByArticleIDsHead =
    "SELECT DISTINCT at.article_id, t.id, t.url, t.tag FROM article_tag at JOIN tag t ON t.id = at.tag_id "
    "WHERE at.article_id IN (";
// Sorting by tag name within each article fixes the order of the lists in the map; the id decides
// between equal names.
constexpr std::string_view kGetByArticleIDsTail = ") ORDER BY at.article_id, t.tag, t.id";
// A statement binds at most 65535 values; longer lists go in batches of this size.
constexpr std::size_t kMaxIDsPerQuery = 1000;
// Each article's tags come in the order of kGetByArticleIDs.
constexpr std::string_view kGetPublishedLinks =
    "SELECT at.article_id, at.tag_id FROM article_tag at JOIN article a ON a.id = at.article_id JOIN tag t "
    "ON "
    "t.id = at.tag_id WHERE a.is_active = 1 AND a.publish_time <= ? ORDER BY at.article_id, t.tag, t.id";
// COUNT returns a row even for an unused tag, so the read gets 0 and not a missing row. Links of
// unpublished articles count too.
constexpr std::string_view kIsUsed = "SELECT COUNT(tag_id) FROM article_tag WHERE tag_id = ?";
// The tag comes before the url here and in kUpdate, while the reads select the url first. Swapped
// arguments would still be accepted, as both are strings.
constexpr std::string_view kAdd = "INSERT INTO tag (tag, url) VALUES (?, ?)";
constexpr std::string_view kUpdate = "UPDATE tag SET tag = ?, url = ? WHERE id = ?";
constexpr std::string_view kDelete = "DELETE FROM tag WHERE id = ?";

// Every read selects id, url, tag in that order.
error::Expected<void> ScanTag(mysql::Rows& rows, models::Tag& t) { return rows.Scan(t.ID, t.URL, t.Tag); }

// QueryRow returns a plain Row, so an error of the query reaches the caller through Scan.
error::Expected<models::Tag> ReadTag(mysql::Row row) {
  models::Tag t;
  ERROR_TRY(row.Scan(t.ID, t.URL, t.Tag));
  return t;
}

// Drops the Result, so updating or deleting an id that does not exist looks the same as a change
// that took effect.
error::Expected<void> OnlyFailure(error::Expected<mysql::Result> result) {
  ERROR_TRY(std::move(result));
  return {};
}

}  // namespace

error::Expected<std::vector<models::Tag>> tagRepository::GetAllUsed(const context::Context& ctx,
                                                                    const models::PublishedBy& by) const {
  return CollectRows<models::Tag>(db->Query(ctx, kGetAllUsed, by.until), ScanTag);
}

error::Expected<models::Tag> tagRepository::GetByURL(const context::Context& ctx,
                                                     std::string_view url) const {
  return ReadTag(db->QueryRow(ctx, kGetByURL, url));
}

error::Expected<models::Tag> tagRepository::GetByID(const context::Context& ctx, std::int64_t id) const {
  return ReadTag(db->QueryRow(ctx, kGetByID, id));
}

error::Expected<std::vector<models::Tag>> tagRepository::GetAll(const context::Context& ctx) const {
  return CollectRows<models::Tag>(db->Query(ctx, kGetAll), ScanTag);
}

error::Expected<std::vector<models::Tag>> tagRepository::GetByArticleID(const context::Context& ctx,
                                                                        std::int64_t articleID) const {
  return CollectRows<models::Tag>(db->Query(ctx, kGetByArticleID, articleID), ScanTag);
}

// Returns the tags of many articles, keyed by article id. An article without tags has no entry, so
// callers must look up with find rather than at. An empty input runs no query and gives an empty
// map.
error::Expected<std::map<std::int64_t, std::vector<models::Tag>>> tagRepository::GetByArticleIDs(
    const context::Context& ctx, std::span<const std::int64_t> articleIDs) const {
  std::vector<std::int64_t> ids(articleIDs.begin(), articleIDs.end());
  std::sort(ids.begin(), ids.end());
  // Repeated ids must go before batching: DISTINCT works within one statement only, so an id in
  // two batches would get its tags twice. unique removes neighbours only, hence the sort.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::map<std::int64_t, std::vector<models::Tag>> tagsOf;
  for (std::size_t from = 0; from < ids.size(); from += kMaxIDsPerQuery) {
    // 2500 distinct ids give batches of 1000, 1000 and 500.
    const std::size_t count = std::min(kMaxIDsPerQuery, ids.size() - from);
    std::string sql(kGetByArticleIDsHead);
    // Three ids give "?, ?, ?", matching the three arguments taken from the same range below.
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += kGetByArticleIDsTail;
    const std::vector<mysql::Arg> args(ids.begin() + from, ids.begin() + from + count);

    ERROR_TRY_ASSIGN(mysql::Rows rows, db->QueryArgs(ctx, sql, args));
    while (rows.Next()) {
      std::int64_t articleID = 0;
      models::Tag t;
      ERROR_TRY(rows.Scan(articleID, t.ID, t.URL, t.Tag));
      tagsOf[articleID].push_back(std::move(t));
    }
    // Checked for each batch; an error in a later one discards the tags already gathered, so
    // callers never see a partial map.
    ERROR_TRY(rows.Err());
  }
  return tagsOf;
}

// Returns bare id pairs instead of whole tags. The join with tag is there for the sort by name,
// and it also leaves out links whose tag has no row.
error::Expected<std::vector<models::TagLink>> tagRepository::GetPublishedLinks(
    const context::Context& ctx, const models::PublishedBy& by) const {
  return CollectRows<models::TagLink>(
      db->Query(ctx, kGetPublishedLinks, by.until),
      [](mysql::Rows& rows, models::TagLink& link) { return rows.Scan(link.ArticleID, link.TagID); });
}

// Says whether any article, published or not, carries the tag.
error::Expected<bool> tagRepository::IsUsed(const context::Context& ctx, std::int64_t id) const {
  std::int64_t count = 0;
  ERROR_TRY(db->QueryRow(ctx, kIsUsed, id).Scan(count));
  return count > 0;
}

error::Expected<void> tagRepository::Add(const context::Context& ctx, const models::Tag& tag) const {
  return OnlyFailure(db->Exec(ctx, kAdd, tag.Tag, tag.URL));
}

error::Expected<void> tagRepository::Update(const context::Context& ctx, const models::Tag& tag) const {
  return OnlyFailure(db->Exec(ctx, kUpdate, tag.Tag, tag.URL, tag.ID));
}

// The statement names only the tag table and does not check for links; IsUsed is the separate call
// for that.
error::Expected<void> tagRepository::Delete(const context::Context& ctx, std::int64_t id) const {
  return OnlyFailure(db->Exec(ctx, kDelete, id));
}

// The pointer is moved on, so the repository takes over the caller's share of the pool without
// another count.
std::shared_ptr<interfaces::ITagRepository> NewTagRepository(std::shared_ptr<mysql::DB> db) {
  return std::make_shared<tagRepository>(std::move(db));
}

}  // namespace repositories
