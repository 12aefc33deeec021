/*
 * Keeps one autosave row per editing session and article, and reads these and the kept versions
 * back. Autosave first tries to update the session's row, inserts one if nothing was updated, then
 * trims the oldest, all in one transaction. A duplicate key after that is sorted out by a further
 * query that tells a harmless repeat from a session used for another article. An article that has
 * no id yet is stored as NULL, so statements compare it with IS NULL or the NULL-safe <=>.
 */
#include "internal/repositories/revision_repository.h"

#include <charconv>

#include "internal/repositories/collect_rows.h"
#include "lib/mysql/errors.h"

namespace repositories {
namespace {

// An article is named by a flag and an id, "IF(? = 1, ?, NULL)": NULL, the
// article not saved yet, cannot be bound as a value.
constexpr std::string_view kGetByArticleID =
    "SELECT id, kind, saved_at, title FROM article_revision WHERE article_id = ? "
    "ORDER BY saved_at DESC, id DESC";
// Needs its own statement because "article_id = NULL" matches no row in SQL. It lists the
// autosaves of all articles not saved yet, whatever their session.
constexpr std::string_view kGetUnsaved =
    "SELECT id, kind, saved_at, title FROM article_revision WHERE article_id IS NULL AND kind = 1 "
    "ORDER BY saved_at DESC, id DESC";
// The missing article id comes back as two columns, a flag and a 0 in place of NULL, so both scan
// into plain integers. The order must match the Scan in GetByID.
constexpr std::string_view kGetByID =
    "SELECT id, article_id IS NULL, IFNULL(article_id, 0), kind, IFNULL(session, ''), saved_at, title, url, "
    "image, preview_text, meta_keywords, meta_desc, text, text_markdown, is_active, publish_time, tags "
    "FROM article_revision WHERE id = ? LIMIT 1";
// Empty optional fields become NULL through NULLIF. The markdown has a flag of its own instead, so
// an empty markdown text stays different from none.
constexpr std::string_view kUpdateAutosave =
    "UPDATE article_revision SET saved_at = ?, title = ?, url = ?, image = NULLIF(?, ''), "
    "preview_text = NULLIF(?, ''), meta_keywords = NULLIF(?, ''), meta_desc = NULLIF(?, ''), text = ?, "
    "text_markdown = IF(? = 1, ?, NULL), is_active = ?, publish_time = ?, tags = ? "
    "WHERE session = ? AND kind = 1 AND article_id <=> IF(? = 1, ?, NULL)";
// Takes the same sixteen values in the same order as kUpdateAutosave, which lets Autosave pass one
// list to both. Change the two together.
constexpr std::string_view kInsertAutosave =
    "INSERT INTO article_revision (saved_at, title, url, image, preview_text, meta_keywords, meta_desc, "
    "text, "
    "text_markdown, is_active, publish_time, tags, session, kind, article_id) VALUES (?, ?, ?, NULLIF(?, "
    "''), "
    "NULLIF(?, ''), NULLIF(?, ''), NULLIF(?, ''), ?, IF(? = 1, ?, NULL), ?, ?, ?, ?, 1, IF(? = 1, ?, NULL))";
constexpr std::string_view kHasAutosave =
    "SELECT COUNT(*) FROM article_revision WHERE session = ? AND kind = 1 AND article_id <=> IF(? = 1, ?, "
    "NULL)";
// The inner query sits in a derived table because MySQL accepts neither a LIMIT directly inside an
// IN subquery nor a subquery reading the table being deleted from. The id breaks ties between
// equal times, so the rows kept are well defined.
constexpr std::string_view kDropOldAutosaves =
    "DELETE FROM article_revision WHERE article_id = ? AND kind = 1 AND id NOT IN (SELECT id FROM (SELECT id "
    "FROM article_revision WHERE article_id = ? AND kind = 1 ORDER BY saved_at DESC, id DESC LIMIT ?) AS "
    "newest)";
// The limit covers unsaved articles of all sessions together, not each session.
constexpr std::string_view kDropOldUnsaved =
    "DELETE FROM article_revision WHERE article_id IS NULL AND kind = 1 AND id NOT IN (SELECT id FROM "
    "(SELECT "
    "id FROM article_revision WHERE article_id IS NULL AND kind = 1 ORDER BY saved_at DESC, id DESC LIMIT ?) "
    "AS newest)";
constexpr std::string_view kDropAutosave =
    "DELETE FROM article_revision WHERE session = ? AND kind = 1 AND article_id <=> IF(? = 1, ?, NULL)";

// Gives NULL as an empty view, which NULLIF in the statement turns back into NULL; a valid but
// empty text ends up as NULL too. The view points into the argument, which must outlive it.
std::string_view NullableText(const mysql::NullString& text) {
  return text.Valid ? std::string_view(text.String) : std::string_view();
}

// Turns {1, 7} into "1,7" and no ids into an empty string, the form SplitIDs reads back.
std::string JoinIDs(const std::vector<std::int64_t>& ids) {
  std::string joined;
  for (std::int64_t id : ids) joined += (joined.empty() ? "" : ",") + std::to_string(id);
  return joined;
}

// The ids of a "1,7" list; a piece that is no number is passed over.
std::vector<std::int64_t> SplitIDs(std::string_view joined) {
  std::vector<std::int64_t> ids;
  while (!joined.empty()) {
    const std::size_t comma = joined.find(',');
    const std::string_view piece = joined.substr(0, comma);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    // The whole piece must be a number: "12x" stops at the x, an empty piece gives an error code,
    // and both are dropped.
    if (ec == std::errc() && end == piece.data() + piece.size()) ids.push_back(id);
    // For "1,7" the first pass leaves "7"; the second finds no comma and empties the view, which
    // ends the loop.
    joined = comma == std::string_view::npos ? std::string_view() : joined.substr(comma + 1);
  }
  return ids;
}

// Only 1 is an autosave; any other stored value counts as a kept version.
models::RevisionKind KindOf(std::int64_t kind) {
  return kind == 1 ? models::RevisionKind::Autosave : models::RevisionKind::Kept;
}

error::Expected<void> ScanEntry(mysql::Rows& rows, models::RevisionEntry& entry) {
  std::int64_t kind = 0;
  ERROR_TRY(rows.Scan(entry.ID, kind, entry.SavedAt, entry.Title));
  entry.Kind = KindOf(kind);
  return {};
}

// The flag for "IF(? = 1, ?, NULL)". When it is 0 the id bound next to it is ignored, so callers
// can pass 0 there.
int Saved(std::optional<std::int64_t> articleID) { return articleID ? 1 : 0; }

}  // namespace

error::Expected<std::vector<models::RevisionEntry>> revisionRepository::GetByArticleID(
    const context::Context& ctx, std::optional<std::int64_t> articleID) const {
  if (!articleID) return CollectRows<models::RevisionEntry>(db->Query(ctx, kGetUnsaved), ScanEntry);
  return CollectRows<models::RevisionEntry>(db->Query(ctx, kGetByArticleID, *articleID), ScanEntry);
}

error::Expected<models::Revision> revisionRepository::GetByID(const context::Context& ctx,
                                                              std::int64_t id) const {
  models::Revision r;
  std::int64_t unsaved = 0, articleID = 0, kind = 0, active = 0;
  std::string tags;
  ERROR_TRY(db->QueryRow(ctx, kGetByID, id)
                .Scan(r.ID, unsaved, articleID, kind, r.Session, r.SavedAt, r.Title, r.URL, r.Image,
                      r.PreviewText, r.MetaKeywords, r.MetaDescription, r.Text, r.TextMarkdown, active,
                      r.PublishTime, tags));
  // The optional stays empty for an article not saved yet, so the 0 from IFNULL never passes for
  // an id.
  if (!unsaved) r.ArticleID = articleID;
  r.Kind = KindOf(kind);
  r.IsActive = active != 0;
  r.Tags = SplitIDs(tags);
  return r;
}

error::Expected<void> revisionRepository::Autosave(const context::Context& ctx,
                                                   const models::Revision& r) const {
  const int saved = Saved(r.ArticleID);
  const std::int64_t articleID = r.ArticleID.value_or(0);
  const std::string tags = JoinIDs(r.Tags);
  const int markdown = r.TextMarkdown.Valid ? 1 : 0;
  const int active = r.IsActive ? 1 : 0;
  auto stored = db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const mysql::Result updated,
                     tx.Exec(ctx, kUpdateAutosave, r.SavedAt, r.Title, r.URL, NullableText(r.Image),
                             NullableText(r.PreviewText), NullableText(r.MetaKeywords),
                             NullableText(r.MetaDescription), r.Text, markdown, r.TextMarkdown.String, active,
                             r.PublishTime, tags, r.Session, saved, articleID));
    // Zero rows need not mean that the row is missing: an identical autosave sent again may change
    // nothing. The insert then hits the unique key, and the code after the transaction settles it.
    if (updated.RowsAffected == 0) {
      ERROR_TRY(tx.Exec(ctx, kInsertAutosave, r.SavedAt, r.Title, r.URL, NullableText(r.Image),
                        NullableText(r.PreviewText), NullableText(r.MetaKeywords),
                        NullableText(r.MetaDescription), r.Text, markdown, r.TextMarkdown.String, active,
                        r.PublishTime, tags, r.Session, saved, articleID));
    }
    // Trimming comes after the write, so the row just stored counts among the newest.
    if (r.ArticleID) {
      ERROR_TRY(tx.Exec(ctx, kDropOldAutosaves, articleID, articleID, interfaces::kMaxAutosaves));
    } else {
      ERROR_TRY(tx.Exec(ctx, kDropOldUnsaved, interfaces::kMaxAutosaves));
    }
    return {};
  });
  // Success and every error except a duplicate key go straight back to the caller.
  if (stored || !stored.error().Is(mysql::ErrDuplicateKey)) return stored;
  // The update found nothing to change, or a second autosave of the session
  // inserted first; either way the session's row is this article's. Or the
  // session is another article's.
  std::int64_t own = 0;
  // Asks whether the session's row belongs to this article. If the session was used for article 5
  // and now comes with article 9, the count is 0 and the caller gets ErrSessionTaken.
  ERROR_TRY(db->QueryRow(ctx, kHasAutosave, r.Session, saved, articleID).Scan(own));
  if (own == 0) return error::Fail(interfaces::ErrSessionTaken);
  return {};
}

// Removes the session's autosave for this article only; kept versions stay. Finding no such row is
// still success.
error::Expected<void> revisionRepository::DropAutosave(const context::Context& ctx,
                                                       std::optional<std::int64_t> articleID,
                                                       std::string_view session) const {
  ERROR_TRY(db->Exec(ctx, kDropAutosave, session, Saved(articleID), articleID.value_or(0)));
  return {};
}

std::shared_ptr<interfaces::IRevisionRepository> NewRevisionRepository(std::shared_ptr<mysql::DB> db) {
  return std::make_shared<revisionRepository>(std::move(db));
}

}  // namespace repositories
