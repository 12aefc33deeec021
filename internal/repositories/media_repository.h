/*
 * Declares the picture store behind interfaces::IMediaRepository. Create saves the original and
 * returns its id; GetPendingIDs and ReadOriginal then supply the work, which ends in StoreCopies
 * or MarkFailed. ReadCopy returns the bytes of one finished copy, while the Get methods for
 * pictures return descriptions without bytes. GetUses and RewriteArticleText reach into the
 * articles that mention a picture.
 */
#pragma once

#include <memory>

#include "internal/interfaces/media.h"
#include "lib/mysql/db.h"

namespace repositories {

// mediaRepository keeps pictures in media and media_chunk and their copies
// in media_copy and media_copy_chunk, over the shared connection pool; it
// holds nothing else, so it is used from any number of threads at once.
class mediaRepository final : public interfaces::IMediaRepository {
 public:
  // Moves from the parameter, which hides the field of the same name.
  explicit mediaRepository(std::shared_ptr<mysql::DB> db) : db(std::move(db)) {}

  error::Expected<std::int64_t> Create(const context::Context& ctx, const models::Media& media,
                                       std::string_view bytes) const override;
  error::Expected<models::Media> GetByID(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<std::vector<models::Media>> GetByIDs(const context::Context& ctx,
                                                       std::span<const std::int64_t> ids) const override;
  error::Expected<std::vector<models::Media>> GetAll(const context::Context& ctx) const override;
  error::Expected<std::vector<std::int64_t>> GetPendingIDs(const context::Context& ctx) const override;
  error::Expected<std::string> ReadOriginal(const context::Context& ctx, std::int64_t id) const override;
  error::Expected<models::MediaCopyBytes> ReadCopy(const context::Context& ctx, std::int64_t id,
                                                   std::string_view name) const override;
  // The bool says whether this call stored the copies; false is no error.
  error::Expected<bool> StoreCopies(const context::Context& ctx, std::int64_t id,
                                    std::span<const interfaces::MediaCopyToStore> copies) const override;
  error::Expected<void> MarkFailed(const context::Context& ctx, std::int64_t id,
                                   std::string_view failure) const override;
  error::Expected<void> UpdateAlt(const context::Context& ctx, std::int64_t id,
                                  std::string_view alt) const override;
  error::Expected<std::vector<models::MediaUse>> GetUses(const context::Context& ctx,
                                                         std::int64_t id) const override;
  // Pass the Text that GetUses returned as `was`; the write happens only while the article still
  // has it.
  error::Expected<bool> RewriteArticleText(const context::Context& ctx, std::int64_t articleID,
                                           std::string_view was, std::string_view text) const override;
  // Does not look for uses, so a caller that cares has to ask GetUses first.
  error::Expected<void> Delete(const context::Context& ctx, std::int64_t id) const override;

 private:
  // Fills the copies of `list` from media_copy, one query.
  error::Expected<void> AddCopies(const context::Context& ctx, std::vector<models::Media>& list) const;

  // The only field; the const methods write through it, as constness does not reach the pool.
  std::shared_ptr<mysql::DB> db;
};

// Hands out the interface, so callers don't depend on this class.
std::shared_ptr<interfaces::IMediaRepository> NewMediaRepository(std::shared_ptr<mysql::DB> db);

}  // namespace repositories
