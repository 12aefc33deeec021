/*
 * Reads and writes articles in MySQL, together with their tag links and kept versions. A list read
 * hands its query to CollectRows with the scanner that fits the SELECT, while single articles go
 * through ReadArticle and totals through ReadCount. Placeholders and columns are matched by
 * position, so a statement, its arguments and its scanner have to change together. Create and
 * Update look for a URL clash first and then write inside one transaction; Update also locks the
 * row and keeps the old version before it rewrites anything.
 */
#include "internal/repositories/article_repository.h"

#include "internal/helpers/datetime.h"
#include "internal/repositories/collect_rows.h"
#include "lib/mysql/errors.h"

namespace repositories {
namespace {

// The reads of published articles bind the moment they are for first:
// `publish_time <= ?` leaves out the articles whose time has not come.
constexpr std::string_view kGetAllPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 AND "
    "publish_time <= ? ORDER BY publish_time DESC";
// The join gives one row for each matching link, so an article is listed once as long as it is
// linked to the tag once.
constexpr std::string_view kGetPreviewByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, article_tag at "
    "WHERE a.is_active = 1 AND a.publish_time <= ? AND at.article_id = a.id AND at.tag_id = ? ORDER BY "
    "a.publish_time DESC";
// Has no condition on is_active or the time, so hidden and scheduled articles are found too.
// CheckURLFree needs this, because a hidden article also holds its URL; a caller that serves
// readers has to look at IsActive and PublishTime itself.
constexpr std::string_view kGetByURL =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM "
    "article WHERE url = ? LIMIT 1";
// Finds hidden and scheduled articles as well. The columns stand in the same order as in
// kGetByURL, since ReadArticle scans both.
constexpr std::string_view kGetByID =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM "
    "article WHERE id = ? LIMIT 1";

// The columns follow ScanArticle, which also reads kGetNewestByTagID and kGetPublicBatch. Articles
// of the same time have no further order here, so which of them makes it under the limit is up to
// the database.
constexpr std::string_view kGetNewest =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM article WHERE is_active = 1 AND publish_time <= ? ORDER BY publish_time DESC LIMIT ?";
constexpr std::string_view kGetNewestByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.image, a.text, a.preview_text, a.meta_keywords, "
    "a.meta_desc, a.is_active FROM article a, article_tag at WHERE a.is_active = 1 AND a.publish_time <= ? "
    "AND at.article_id = a.id AND at.tag_id = ? ORDER BY a.publish_time DESC LIMIT ?";
// The strict > is the counterpart of `publish_time <= ?` in the other reads: for 10:00:00, an
// article of 10:00:00 already counts as published and one of 10:00:01 is the next. MIN over no
// rows still gives one row, holding NULL.
constexpr std::string_view kNextScheduled =
    "SELECT MIN(publish_time) FROM article WHERE is_active = 1 AND publish_time > ?";
constexpr std::string_view kGetAllHidden =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 0 ORDER BY "
    "publish_time DESC";
// Pages order by id after the publish time, so that a page boundary between
// articles of the same time neither repeats nor skips one.
constexpr std::string_view kGetPreviewPage =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 AND "
    "publish_time <= ? ORDER BY publish_time DESC, id DESC LIMIT ? OFFSET ?";
// The condition is that of kGetPreviewPage, so the total fits the pages; change both together.
constexpr std::string_view kCountPublished =
    "SELECT COUNT(*) FROM article WHERE is_active = 1 AND publish_time <= ?";
// LIMIT binds before OFFSET: a limit of 10 with an offset of 20 gives the 21st to the 30th
// article.
constexpr std::string_view kGetPreviewPageByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, article_tag at "
    "WHERE a.is_active = 1 AND a.publish_time <= ? AND at.article_id = a.id AND at.tag_id = ? ORDER BY "
    "a.publish_time DESC, a.id DESC LIMIT ? OFFSET ?";
// Counts rows of the same join as kGetPreviewPageByTagID, so the total agrees with what its pages
// list.
constexpr std::string_view kCountByTagID =
    "SELECT COUNT(*) FROM article a, article_tag at WHERE a.is_active = 1 AND a.publish_time <= ? AND "
    "at.article_id = a.id AND at.tag_id = ?";
constexpr std::string_view kGetHiddenPage =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 0 ORDER BY "
    "publish_time DESC, id DESC LIMIT ? OFFSET ?";
// Goes with kGetHiddenPage; neither has a time condition, so a hidden article counts whatever its
// publish time.
constexpr std::string_view kCountHidden = "SELECT COUNT(*) FROM article WHERE is_active = 0";
constexpr std::string_view kGetPublishedHeadings =
    "SELECT id, url, publish_time, title FROM article WHERE is_active = 1 AND publish_time <= ? ORDER BY "
    "publish_time DESC, id DESC";
// Goes on from the last id seen instead of an offset: with ids 3, 7 and 9 and a limit of 2,
// starting after 0 gives 3 and 7, and starting after 7 gives 9. An article hidden between two
// batches therefore does not shift the ones that follow.
constexpr std::string_view kGetPublicBatch =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM article WHERE is_active = 1 AND id > ? AND publish_time <= ? ORDER BY id LIMIT ?";
constexpr std::string_view kGetMarkdownByID = "SELECT text_markdown FROM article WHERE id = ? LIMIT 1";
// An empty nullable text is stored as NULL, which reads back as it did; the
// Markdown source is NULL unless its flag (the ? before it) is 1.
constexpr std::string_view kCreate =
    "INSERT INTO article (url, publish_time, title, text, text_markdown, preview_text, image, meta_keywords, "
    "meta_desc, is_active) VALUES (?, ?, ?, ?, IF(? = 1, ?, NULL), NULLIF(?, ''), NULLIF(?, ''), "
    "NULLIF(?, ''), NULLIF(?, ''), ?)";
// The values bind in the order of kCreate, with the id added at the end. A flag other than 1 sets
// text_markdown to NULL, so saving an article without a Markdown source also removes the one
// stored before.
constexpr std::string_view kUpdate =
    "UPDATE article SET url = ?, publish_time = ?, title = ?, text = ?, text_markdown = IF(? = 1, ?, NULL), "
    "preview_text = NULLIF(?, ''), image = NULLIF(?, ''), meta_keywords = NULLIF(?, ''), "
    "meta_desc = NULLIF(?, ''), is_active = ? WHERE id = ?";
// The stored version, with its tag ids, becomes a revision before a save
// rewrites it; then only the newest kept versions stay. The tag ids come
// from the same transaction, so they are the links the version had.
constexpr std::string_view kKeepVersion =
    "INSERT INTO article_revision (article_id, kind, session, saved_at, title, url, image, preview_text, "
    "meta_keywords, meta_desc, text, text_markdown, is_active, publish_time, tags) SELECT id, 0, NULL, ?, "
    "title, url, image, preview_text, meta_keywords, meta_desc, text, text_markdown, is_active, "
    "CAST(publish_time AS CHAR), IFNULL((SELECT GROUP_CONCAT(DISTINCT tag_id ORDER BY tag_id SEPARATOR ',') "
    "FROM article_tag WHERE article_id = ?), '') FROM article WHERE id = ?";
// The inner list is wrapped in a derived table because MySQL allows neither LIMIT directly in an
// IN subquery nor a plain subquery on the table being deleted from. The id settles the order of
// versions saved at the same time. With a limit of 2 and versions saved at 1, 2 and 3 o'clock, the
// one of 1 o'clock goes. Autosaves have another kind and are not touched.
constexpr std::string_view kDropOldVersions =
    "DELETE FROM article_revision WHERE article_id = ? AND kind = 0 AND id NOT IN (SELECT id FROM (SELECT id "
    "FROM article_revision WHERE article_id = ? AND kind = 0 ORDER BY saved_at DESC, id DESC LIMIT ?) AS "
    "newest)";
// Has no condition on kind, so the article's autosaves go along with its kept versions.
constexpr std::string_view kDropRevisions = "DELETE FROM article_revision WHERE article_id = ?";
// Every write transaction locks its article row first, before any link
// row, so that two writes of one article wait for each other instead of
// deadlocking over the links.
constexpr std::string_view kLockArticle = "SELECT id FROM article WHERE id = ? FOR UPDATE";
// Links only an article that exists, so an unknown id leaves no stray link.
constexpr std::string_view kLink =
    "INSERT INTO article_tag (article_id, tag_id) SELECT id, ? FROM article WHERE id = ?";
constexpr std::string_view kUnlinkAll = "DELETE FROM article_tag WHERE article_id = ?";
constexpr std::string_view kDelete = "DELETE FROM article WHERE id = ?";

// An invalid text and a valid empty one both give an empty view, which NULLIF in kCreate and
// kUpdate stores as NULL. The view points into `text`, so that value has to outlive the statement
// it is bound to.
std::string_view NullableText(const mysql::NullString& text) {
  return text.Valid ? std::string_view(text.String) : std::string_view();
}

// The database refuses a second row with the same URL (its unique key);
// that refusal is the URL clash of two saves that raced.
error::Expected<mysql::Result> ClashIfDuplicate(error::Expected<mysql::Result> written) {
  // Only the duplicate key error is translated; any other failure goes back as it came. Wrap just
  // the writes of the article row in this, since a duplicate key on a link row would not be a URL
  // clash.
  if (!written && written.error().Is(mysql::ErrDuplicateKey))
    return std::unexpected(interfaces::ErrArticleURLTaken);
  return written;
}

// Adds one link for each id in turn and stops at the first failure; an empty list adds nothing. It
// does not remove old links or filter repeated ids, so a caller replacing links has to run
// kUnlinkAll first.
error::Expected<void> LinkTags(mysql::Tx& tx, const context::Context& ctx, std::int64_t articleID,
                               std::span<const std::int64_t> tagIDs) {
  // The tag id binds first because it stands in the SELECT list of kLink, ahead of the WHERE.
  for (std::int64_t tagID : tagIDs) ERROR_TRY(tx.Exec(ctx, kLink, tagID, articleID));
  return {};
}

// Locks the row of article `id`; mysql::ErrNoRows when there is none.
error::Expected<void> LockArticle(mysql::Tx& tx, const context::Context& ctx, std::int64_t id) {
  // The lock taken by FOR UPDATE lasts until the transaction ends, which is why this needs the
  // caller's Tx.
  ERROR_TRY_ASSIGN(const mysql::Result locked, tx.Exec(ctx, kLockArticle, id));
  // The row's content is of no interest, so the number of rows found is enough to tell whether the
  // article exists.
  if (locked.RowsAffected == 0) return error::Fail(mysql::ErrNoRows);
  return {};
}

// The flag and the text that bind a Markdown source (see kCreate).
int MarkdownFlag(const mysql::NullString& markdown) { return markdown.Valid ? 1 : 0; }

// Fits the previews' SELECT lists, where the publish time comes before the title, unlike in the
// struct.
error::Expected<void> ScanPreview(mysql::Rows& rows, models::ArticlePreview& a) {
  return rows.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.PreviewText, a.Image);
}

// Has to keep the column order of ReadArticle, which reads the same ten columns from a single row.
error::Expected<void> ScanArticle(mysql::Rows& rows, models::Article& a) {
  return rows.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText, a.MetaKeywords,
                   a.MetaDescription, a.IsActive);
}

error::Expected<void> ScanHeading(mysql::Rows& rows, models::ArticleHeading& a) {
  return rows.Scan(a.ID, a.URL, a.PublishTime, a.Title);
}

error::Expected<std::int64_t> ReadCount(mysql::Row row) {
  std::int64_t count = 0;
  // QueryRow gives back a row and no separate error, so a failed count query shows up here.
  ERROR_TRY(row.Scan(count));
  return count;
}

error::Expected<models::Article> ReadArticle(mysql::Row row) {
  models::Article a;
  // A missing article comes out as the error of Scan; CheckURLFree tells it from other failures by
  // mysql::ErrNoRows.
  ERROR_TRY(row.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText, a.MetaKeywords,
                     a.MetaDescription, a.IsActive));
  return a;
}

}  // namespace

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetAllPreview(
    const context::Context& ctx, const models::PublishedBy& by) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetAllPreview, by.until), ScanPreview);
}

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetPreviewByTagID(
    const context::Context& ctx, const models::PublishedBy& by, std::int64_t tagID) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetPreviewByTagID, by.until, tagID),
                                             ScanPreview);
}

error::Expected<models::Article> articleRepository::GetByURL(const context::Context& ctx,
                                                             std::string_view url) const {
  return ReadArticle(db->QueryRow(ctx, kGetByURL, url));
}

error::Expected<models::Article> articleRepository::GetByID(const context::Context& ctx,
                                                            std::int64_t id) const {
  return ReadArticle(db->QueryRow(ctx, kGetByID, id));
}

error::Expected<std::vector<models::Article>> articleRepository::GetNewest(const context::Context& ctx,
                                                                           const models::PublishedBy& by,
                                                                           std::int64_t limit) const {
  return CollectRows<models::Article>(db->Query(ctx, kGetNewest, by.until, limit), ScanArticle);
}

error::Expected<std::vector<models::Article>> articleRepository::GetNewestByTagID(
    const context::Context& ctx, const models::PublishedBy& by, std::int64_t tagID,
    std::int64_t limit) const {
  return CollectRows<models::Article>(db->Query(ctx, kGetNewestByTagID, by.until, tagID, limit), ScanArticle);
}

error::Expected<std::optional<std::string>> articleRepository::NextScheduled(const context::Context& ctx,
                                                                             std::string_view after) const {
  // Nullable, because the MIN is NULL when no active article lies after `after`.
  mysql::NullString next;
  ERROR_TRY(db->QueryRow(ctx, kNextScheduled, after).Scan(next));
  // Nothing scheduled is a success with an empty optional, so callers can tell it from a failed
  // read.
  if (!next.Valid) return std::optional<std::string>();
  return std::optional<std::string>(std::move(next.String));
}

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetAllHidden(
    const context::Context& ctx) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetAllHidden), ScanPreview);
}

// There are two ways to get no Markdown: an unknown id is an error from Scan, while an article
// stored without a source is a success with an invalid text.
error::Expected<mysql::NullString> articleRepository::GetMarkdownByID(const context::Context& ctx,
                                                                      std::int64_t id) const {
  mysql::NullString markdown;
  ERROR_TRY(db->QueryRow(ctx, kGetMarkdownByID, id).Scan(markdown));
  return markdown;
}

// The limit and offset reach the database unchanged, so the caller has to keep them in range.
error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetPreviewPage(
    const context::Context& ctx, const models::PublishedBy& by, std::int64_t limit,
    std::int64_t offset) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetPreviewPage, by.until, limit, offset),
                                             ScanPreview);
}

error::Expected<std::vector<models::Article>> articleRepository::GetPublicBatch(const context::Context& ctx,
                                                                                const models::PublishedBy& by,
                                                                                std::int64_t afterID,
                                                                                std::int64_t limit) const {
  // Here the id binds before the time, the other way round from the tag reads, because
  // kGetPublicBatch tests the id first.
  return CollectRows<models::Article>(db->Query(ctx, kGetPublicBatch, afterID, by.until, limit), ScanArticle);
}

error::Expected<std::int64_t> articleRepository::CountPublished(const context::Context& ctx,
                                                                const models::PublishedBy& by) const {
  return ReadCount(db->QueryRow(ctx, kCountPublished, by.until));
}

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetPreviewPageByTagID(
    const context::Context& ctx, const models::PublishedBy& by, std::int64_t tagID, std::int64_t limit,
    std::int64_t offset) const {
  return CollectRows<models::ArticlePreview>(
      db->Query(ctx, kGetPreviewPageByTagID, by.until, tagID, limit, offset), ScanPreview);
}

error::Expected<std::int64_t> articleRepository::CountByTagID(const context::Context& ctx,
                                                              const models::PublishedBy& by,
                                                              std::int64_t tagID) const {
  return ReadCount(db->QueryRow(ctx, kCountByTagID, by.until, tagID));
}

error::Expected<std::vector<models::ArticlePreview>> articleRepository::GetHiddenPage(
    const context::Context& ctx, std::int64_t limit, std::int64_t offset) const {
  return CollectRows<models::ArticlePreview>(db->Query(ctx, kGetHiddenPage, limit, offset), ScanPreview);
}

error::Expected<std::int64_t> articleRepository::CountHidden(const context::Context& ctx) const {
  return ReadCount(db->QueryRow(ctx, kCountHidden));
}

error::Expected<std::vector<models::ArticleHeading>> articleRepository::GetPublishedHeadings(
    const context::Context& ctx, const models::PublishedBy& by) const {
  return CollectRows<models::ArticleHeading>(db->Query(ctx, kGetPublishedHeadings, by.until), ScanHeading);
}

// Succeeds when no article has the URL or when the one that has it is `ownID`. If article 7 holds
// the URL, an ownID of 7 passes, while 0 or 8 gives ErrArticleURLTaken. The answer holds only for
// the moment of the read, so the writes still go through ClashIfDuplicate.
error::Expected<void> articleRepository::CheckURLFree(const context::Context& ctx, std::string_view url,
                                                      std::int64_t ownID) const {
  auto sameURL = GetByURL(ctx, url);
  // Finding no row is the good outcome here, so it has to be picked out before the next line
  // passes every other error on.
  if (!sameURL && sameURL.error().Is(mysql::ErrNoRows)) return {};
  ERROR_TRY_ASSIGN(const models::Article article, std::move(sameURL));
  if (article.ID != ownID) return std::unexpected(interfaces::ErrArticleURLTaken);
  return {};
}

error::Expected<std::int64_t> articleRepository::Create(const context::Context& ctx, const models::Article& a,
                                                        const mysql::NullString& markdown,
                                                        std::span<const std::int64_t> tagIDs) const {
  // A new article has no id of its own yet, so 0 is passed and a stored article with this URL
  // counts as a clash.
  ERROR_TRY(CheckURLFree(ctx, a.URL, 0));
  // The new row is the transaction's first lock.
  return db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<std::int64_t> {
    // The flag and the Markdown text bind side by side. When the flag is 0 the text is still sent,
    // to keep the placeholders aligned, but kCreate stores NULL.
    ERROR_TRY_ASSIGN(mysql::Result inserted,
                     ClashIfDuplicate(tx.Exec(
                         ctx, kCreate, a.URL, a.PublishTime, a.Title, a.Text, MarkdownFlag(markdown),
                         markdown.String, NullableText(a.PreviewText), NullableText(a.Image),
                         NullableText(a.MetaKeywords), NullableText(a.MetaDescription), a.IsActive ? 1 : 0)));
    // The links can only follow the insert: they need its generated id, and kLink selects from the
    // article row, which this transaction already sees.
    ERROR_TRY(LinkTags(tx, ctx, inserted.LastInsertID, tagIDs));
    return inserted.LastInsertID;
  });
}

error::Expected<void> articleRepository::Update(const context::Context& ctx, const models::Article& a,
                                                const mysql::NullString& markdown,
                                                std::span<const std::int64_t> tagIDs) const {
  // Passing the article's own id lets a save keep its URL unchanged.
  ERROR_TRY(CheckURLFree(ctx, a.URL, a.ID));
  return db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<void> {
    // An unknown id ends here with mysql::ErrNoRows. Without this step the later statements would
    // match no article and the save would look like a success.
    ERROR_TRY(LockArticle(tx, ctx, a.ID));
    // Has to run before kUpdate and kUnlinkAll, as it copies the row and its links as they still
    // stand. The id binds twice, once for the tag list and once for the row.
    ERROR_TRY(tx.Exec(ctx, kKeepVersion, helpers::LocalTimeNow(), a.ID, a.ID));
    // Runs after the insert, so the version just kept counts towards the limit. Here too the id
    // binds twice, for the outer and the inner condition.
    ERROR_TRY(tx.Exec(ctx, kDropOldVersions, a.ID, a.ID, interfaces::kMaxKeptRevisions));
    // The affected row count is not looked at, since MySQL can report 0 for a save that changes
    // nothing; LockArticle has already shown that the row exists.
    ERROR_TRY(ClashIfDuplicate(tx.Exec(ctx, kUpdate, a.URL, a.PublishTime, a.Title, a.Text,
                                       MarkdownFlag(markdown), markdown.String, NullableText(a.PreviewText),
                                       NullableText(a.Image), NullableText(a.MetaKeywords),
                                       NullableText(a.MetaDescription), a.IsActive ? 1 : 0, a.ID)));
    // Links are replaced as a whole rather than compared: an article with tags 1 and 2 saved with
    // 2 and 3 loses both links and then gets 2 and 3. An empty tagIDs leaves it without tags.
    ERROR_TRY(tx.Exec(ctx, kUnlinkAll, a.ID));
    return LinkTags(tx, ctx, a.ID, tagIDs);
  });
}

// Removes the article with its links and revisions in one transaction. An unknown id runs through
// the same three deletes and succeeds, so deleting twice is no error.
error::Expected<void> articleRepository::Delete(const context::Context& ctx, std::int64_t id) const {
  return db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<void> {
    // No row is no failure: stray links of an unknown id go all the same.
    if (auto locked = LockArticle(tx, ctx, id); !locked && !locked.error().Is(mysql::ErrNoRows)) {
      // Any failure other than a missing row, such as a lost connection or a lock wait that timed
      // out, stops the work before the first delete.
      return locked;
    }
    ERROR_TRY(tx.Exec(ctx, kUnlinkAll, id));
    ERROR_TRY(tx.Exec(ctx, kDelete, id));
    // Matches by article id, so autosaves of articles not saved yet, which have none, stay.
    ERROR_TRY(tx.Exec(ctx, kDropRevisions, id));
    return {};
  });
}

// Callers get the repository through its interface only, and the handle passed in is moved on to
// it rather than shared once more.
std::shared_ptr<interfaces::IArticleRepository> NewArticleRepository(std::shared_ptr<mysql::DB> db) {
  return std::make_shared<articleRepository>(std::move(db));
}

}  // namespace repositories
