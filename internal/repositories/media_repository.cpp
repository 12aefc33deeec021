/*
 * Stores pictures and their resized or converted copies in MySQL, with the bytes split over
 * numbered chunk rows and joined again on reading. A new picture starts in state 0; StoreCopies
 * moves it to 1 together with its copies, and MarkFailed moves it to 2 with a reason. Reads of
 * picture records share one column list and one scanner, then attach the copies' descriptions with
 * a second query. Writes that touch several tables run in one transaction, and those on existing
 * pictures start with the media row so that its lock puts rivals in order. Articles refer to
 * pictures by address inside their text, so uses are found by searching for that address.
 */
#include "internal/repositories/media_repository.h"

#include <algorithm>
#include <map>

#include "internal/helpers/datetime.h"
#include "internal/repositories/collect_rows.h"
#include "lib/mysql/errors.h"

namespace repositories {
namespace {

// The order must match ScanMedia, which reads by position. A NULL failure is read as an empty
// string, and the trailing space lets callers append WHERE or ORDER BY directly.
constexpr std::string_view kColumns =
    "SELECT id, name, format, copy_format, width, height, frames, byte_size, alt, state, IFNULL(failure, ''), uploaded_at "
    "FROM media ";
// State is the literal 0, so the nine bound values fill ten columns: eight before the state and
// the upload time after it.
constexpr std::string_view kInsert =
    "INSERT INTO media (name, format, copy_format, width, height, frames, byte_size, alt, state, uploaded_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)";
constexpr std::string_view kInsertChunk = "INSERT INTO media_chunk (media_id, seq, bytes) VALUES (?, ?, ?)";
// Without ORDER BY seq the database could return the chunks in any order and the joined bytes
// would be scrambled.
constexpr std::string_view kReadChunks = "SELECT bytes FROM media_chunk WHERE media_id = ? ORDER BY seq";
// State 0 means neither ready nor failed, so failed pictures are not offered again here.
constexpr std::string_view kPending = "SELECT id FROM media WHERE state = 0 ORDER BY id";
constexpr std::string_view kCopyHead =
    "SELECT format, etag, byte_size FROM media_copy WHERE media_id = ? AND name = ?";
constexpr std::string_view kCopyChunks =
    "SELECT bytes FROM media_copy_chunk WHERE media_id = ? AND name = ? ORDER BY seq";
// The row lock of this update makes a second instance storing the same
// copies wait, then find the picture ready and store nothing.
constexpr std::string_view kMarkReady =
    "UPDATE media SET state = 1, failure = NULL WHERE id = ? AND state <> 1";
// The byte_size written here is what ReadCopy later compares with the joined chunks.
constexpr std::string_view kInsertCopy =
    "INSERT INTO media_copy (media_id, name, format, width, height, byte_size, etag) VALUES (?, ?, ?, ?, ?, "
    "?, "
    "?)";
constexpr std::string_view kInsertCopyChunk =
    "INSERT INTO media_copy_chunk (media_id, name, seq, bytes) VALUES (?, ?, ?, ?)";
// The condition on state 0 keeps a late failure from overwriting a picture that is already ready.
// The other way round is allowed: kMarkReady also accepts state 2 and clears the failure.
constexpr std::string_view kMarkFailed = "UPDATE media SET state = 2, failure = ? WHERE id = ? AND state = 0";
constexpr std::string_view kUpdateAlt = "UPDATE media SET alt = ? WHERE id = ?";
// "/media/12-" is never part of "/media/123-": the hyphen follows the id.
constexpr std::string_view kUses =
    "SELECT id, title, text FROM article WHERE LOCATE(?, text) > 0 OR LOCATE(?, IFNULL(text_markdown, '')) > "
    "0 "
    "OR LOCATE(?, IFNULL(image, '')) > 0 ORDER BY id";
// Comparing the old text in the same statement leaves no gap between check and write in which
// another edit could be lost.
constexpr std::string_view kRewrite = "UPDATE article SET text = ? WHERE id = ? AND text = ?";
constexpr std::string_view kDeleteCopyChunks = "DELETE FROM media_copy_chunk WHERE media_id = ?";
constexpr std::string_view kDeleteCopies = "DELETE FROM media_copy WHERE media_id = ?";
constexpr std::string_view kDeleteChunks = "DELETE FROM media_chunk WHERE media_id = ?";
constexpr std::string_view kDelete = "DELETE FROM media WHERE id = ?";

// Reads one row of kColumns. The state goes through a plain integer because it has to be limited
// before it becomes an enum.
error::Expected<void> ScanMedia(mysql::Rows& rows, models::Media& m) {
  std::int64_t state = 0;
  ERROR_TRY(rows.Scan(m.ID, m.Name, m.Format, m.CopyFormat, m.Width, m.Height, m.Frames, m.ByteSize, m.Alt, state,
                      m.Failure, m.UploadedAt));
  // Keeps the value inside the three known states: a stored 7 becomes 2 and a stored -1 becomes 0.
  m.State = static_cast<models::MediaState>(std::clamp<std::int64_t>(state, 0, 2));
  return {};
}

// Turns {3, 9} into "3,9". An empty span gives an empty string, and "IN ()" is a syntax error in
// MySQL, so callers return early when they have no ids.
std::string IDList(std::span<const std::int64_t> ids) {
  std::string list;
  for (std::int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return list;
}

// Appends every row's single bytes column to `out`.
error::Expected<void> Concatenate(error::Expected<mysql::Rows> query, std::string& out) {
  ERROR_TRY_ASSIGN(mysql::Rows rows, std::move(query));
  while (rows.Next()) {
    std::string piece;
    ERROR_TRY(rows.Scan(piece));
    out += piece;
  }
  // Next also returns false when the connection fails midway; without this check the bytes read so
  // far would pass for the whole.
  return rows.Err();
}

}  // namespace

// Inserts the picture row first because the chunks need its generated id, then cuts the bytes into
// pieces numbered from 0. Two and a half chunks' worth of bytes gives seq 0, 1 and 2, the last one
// half full; empty input gives no chunk rows. All of it is one transaction, so a failed chunk
// leaves no picture without its bytes.
error::Expected<std::int64_t> mediaRepository::Create(const context::Context& ctx, const models::Media& m,
                                                      std::string_view bytes) const {
  const std::string now = helpers::LocalTimeNow();
  return db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<std::int64_t> {
    ERROR_TRY_ASSIGN(const mysql::Result row,
                     tx.Exec(ctx, kInsert, m.Name, m.Format, m.CopyFormat, m.Width, m.Height, m.Frames,
                             static_cast<std::int64_t>(bytes.size()), m.Alt, now));
    std::int64_t seq = 0;
    // substr shortens the last piece by itself, so the tail needs no special case.
    for (std::size_t at = 0; at < bytes.size(); at += interfaces::kMediaChunkBytes, ++seq) {
      ERROR_TRY(
          tx.Exec(ctx, kInsertChunk, row.LastInsertID, seq, bytes.substr(at, interfaces::kMediaChunkBytes)));
    }
    return row.LastInsertID;
  });
}

// Fetches the copies of all listed pictures in one query instead of one per picture, and hands
// each row to its owner by id. Rows are appended to Copies, so calling it twice on the same list
// would double them.
error::Expected<void> mediaRepository::AddCopies(const context::Context& ctx,
                                                 std::vector<models::Media>& list) const {
  if (list.empty()) return {};
  std::vector<std::int64_t> ids;
  for (const models::Media& m : list) ids.push_back(m.ID);
  // Whole numbers only, so the list is safe to write into the statement.
  const std::string sql =
      "SELECT media_id, name, format, width, height, byte_size FROM media_copy WHERE media_id IN (" +
      IDList(ids) + ") ORDER BY media_id, width, name";
  ERROR_TRY_ASSIGN(mysql::Rows rows, db->Query(ctx, sql));
  std::map<std::int64_t, models::Media*> byID;
  // These pointers refer to elements of the list, so it must not grow or be reordered while the
  // map is in use.
  for (models::Media& m : list) byID[m.ID] = &m;
  while (rows.Next()) {
    std::int64_t id = 0;
    models::MediaCopy c;
    ERROR_TRY(rows.Scan(id, c.Name, c.Format, c.Width, c.Height, c.ByteSize));
    if (auto it = byID.find(id); it != byID.end()) it->second->Copies.push_back(std::move(c));
  }
  return rows.Err();
}

// Goes through GetByIDs so that a single picture gets its copies in the same way. An empty result,
// which is no error there, becomes ErrNoRows here.
error::Expected<models::Media> mediaRepository::GetByID(const context::Context& ctx, std::int64_t id) const {
  const std::int64_t ids[] = {id};
  ERROR_TRY_ASSIGN(std::vector<models::Media> found, GetByIDs(ctx, ids));
  if (found.empty()) return error::Fail(mysql::ErrNoRows);
  return std::move(found.front());
}

// The result follows the ids and not the request: {9, 3, 9} gives 3 and then 9, once each. Ids
// without a row are left out silently, so callers can't match results by position.
error::Expected<std::vector<models::Media>> mediaRepository::GetByIDs(
    const context::Context& ctx, std::span<const std::int64_t> ids) const {
  if (ids.empty()) return std::vector<models::Media>{};
  const std::string sql = std::string(kColumns) + "WHERE id IN (" + IDList(ids) + ") ORDER BY id";
  ERROR_TRY_ASSIGN(std::vector<models::Media> list,
                   CollectRows<models::Media>(db->Query(ctx, sql), ScanMedia));
  ERROR_TRY(AddCopies(ctx, list));
  return list;
}

// Newest first by id. AddCopies looks pictures up by id, so its own ordering leaves this one
// alone.
error::Expected<std::vector<models::Media>> mediaRepository::GetAll(const context::Context& ctx) const {
  const std::string sql = std::string(kColumns) + "ORDER BY id DESC";
  ERROR_TRY_ASSIGN(std::vector<models::Media> list,
                   CollectRows<models::Media>(db->Query(ctx, sql), ScanMedia));
  ERROR_TRY(AddCopies(ctx, list));
  return list;
}

error::Expected<std::vector<std::int64_t>> mediaRepository::GetPendingIDs(const context::Context& ctx) const {
  return CollectRows<std::int64_t>(db->Query(ctx, kPending),
                                   [](mysql::Rows& rows, std::int64_t& id) { return rows.Scan(id); });
}

// An id without chunks gives an empty string and no error, since no size is compared here as it is
// in ReadCopy.
error::Expected<std::string> mediaRepository::ReadOriginal(const context::Context& ctx,
                                                           std::int64_t id) const {
  std::string bytes;
  ERROR_TRY(Concatenate(db->Query(ctx, kReadChunks, id), bytes));
  return bytes;
}

error::Expected<models::MediaCopyBytes> mediaRepository::ReadCopy(const context::Context& ctx,
                                                                  std::int64_t id,
                                                                  std::string_view name) const {
  models::MediaCopyBytes copy;
  std::int64_t size = 0;
  ERROR_TRY(db->QueryRow(ctx, kCopyHead, id, name).Scan(copy.Format, copy.ETag, size));
  // A negative size cast to size_t would turn into an enormous reservation, hence the lower bound
  // of 0. Reserving up front spares the string from growing chunk by chunk.
  copy.Bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  // Head and chunks are read by two statements outside a transaction. If a Delete commits between
  // them, no chunks arrive and the size check below reports it.
  ERROR_TRY(Concatenate(db->Query(ctx, kCopyChunks, id, name), copy.Bytes));
  // A copy is written whole in one transaction; anything else is a fault to report.
  if (static_cast<std::int64_t>(copy.Bytes.size()) != size) {
    return error::Fail("media: copy " + std::to_string(id) + "-" + std::string(name) + " is incomplete");
  }
  return copy;
}

// Marks the picture ready before writing anything, which takes its row lock, and then inserts each
// copy with its chunks. False means that the picture was already ready or no longer exists, and
// nothing was stored. An empty span still marks it ready.
error::Expected<bool> mediaRepository::StoreCopies(
    const context::Context& ctx, std::int64_t id,
    std::span<const interfaces::MediaCopyToStore> copies) const {
  return db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<bool> {
    ERROR_TRY_ASSIGN(const mysql::Result marked, tx.Exec(ctx, kMarkReady, id));
    if (marked.RowsAffected == 0) return false;
    for (const interfaces::MediaCopyToStore& c : copies) {
      ERROR_TRY(tx.Exec(ctx, kInsertCopy, id, c.copy.Name, c.copy.Format, c.copy.Width, c.copy.Height,
                        static_cast<std::int64_t>(c.bytes.size()), c.etag));
      // The count starts again for each copy, because chunks are found by picture, name and seq
      // together.
      std::int64_t seq = 0;
      for (std::size_t at = 0; at < c.bytes.size(); at += interfaces::kMediaChunkBytes, ++seq) {
        ERROR_TRY(tx.Exec(ctx, kInsertCopyChunk, id, c.copy.Name, seq,
                          c.bytes.substr(at, interfaces::kMediaChunkBytes)));
      }
    }
    return true;
  });
}

// Keeps at most the first 255 bytes of the reason. A picture that has left state 0 stays as it is,
// and the call still succeeds.
error::Expected<void> mediaRepository::MarkFailed(const context::Context& ctx, std::int64_t id,
                                                  std::string_view failure) const {
  ERROR_TRY(db->Exec(ctx, kMarkFailed, failure.substr(0, 255), id));
  return {};
}

error::Expected<void> mediaRepository::UpdateAlt(const context::Context& ctx, std::int64_t id,
                                                 std::string_view alt) const {
  ERROR_TRY(db->Exec(ctx, kUpdateAlt, alt, id));
  return {};
}

// For id 12 the search text is "/media/12-", bound three times for the article's text, markdown
// and image. The returned Text is the article's text column even when the match was in one of the
// other two.
error::Expected<std::vector<models::MediaUse>> mediaRepository::GetUses(const context::Context& ctx,
                                                                        std::int64_t id) const {
  const std::string address = "/media/" + std::to_string(id) + "-";
  return CollectRows<models::MediaUse>(
      db->Query(ctx, kUses, address, address, address),
      [](mysql::Rows& rows, models::MediaUse& use) { return rows.Scan(use.ArticleID, use.Title, use.Text); });
}

// Writes only if the article still holds the text the caller started from. False means no row was
// changed, so the caller should read the article again before another try.
error::Expected<bool> mediaRepository::RewriteArticleText(const context::Context& ctx, std::int64_t articleID,
                                                          std::string_view was, std::string_view text) const {
  ERROR_TRY_ASSIGN(const mysql::Result changed, db->Exec(ctx, kRewrite, text, articleID, was));
  return changed.RowsAffected > 0;
}

// Removes the media row first: its lock makes a StoreCopies running at the same time wait, find no
// row to mark and store nothing. With the copies deleted first, new ones could slip in behind and
// stay without a picture.
error::Expected<void> mediaRepository::Delete(const context::Context& ctx, std::int64_t id) const {
  return db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<void> {
    ERROR_TRY(tx.Exec(ctx, kDelete, id));
    ERROR_TRY(tx.Exec(ctx, kDeleteCopyChunks, id));
    ERROR_TRY(tx.Exec(ctx, kDeleteCopies, id));
    ERROR_TRY(tx.Exec(ctx, kDeleteChunks, id));
    return {};
  });
}

std::shared_ptr<interfaces::IMediaRepository> NewMediaRepository(std::shared_ptr<mysql::DB> db) {
  return std::make_shared<mediaRepository>(std::move(db));
}

}  // namespace repositories
