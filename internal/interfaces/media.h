#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/cache.h"
#include "internal/models/media.h"
#include "lib/context/context.h"
#include "lib/error/error.h"

namespace interfaces {

// The most bytes one stored chunk of a picture or copy holds.
inline constexpr std::size_t kMediaChunkBytes = 1024 * 1024;

// A copy to store: its record and its bytes.
struct MediaCopyToStore {
  models::MediaCopy copy;
  std::string etag;
  std::string_view bytes;
};

// IMediaRepository stores uploaded pictures and their copies. Every write
// that stores bytes is one transaction, so a picture or its copies are
// there whole or not at all. A single read of no row returns
// mysql::ErrNoRows. Safe to call from many requests at once.
class IMediaRepository {
 public:
  virtual ~IMediaRepository() = default;
  // Stores a verified upload (media.ID, State and Copies are ignored) with
  // its bytes; gives the new id.
  virtual error::Expected<std::int64_t> Create(const context::Context& ctx, const models::Media& media,
                                               std::string_view bytes) const = 0;
  // One picture with its copies' records.
  virtual error::Expected<models::Media> GetByID(const context::Context& ctx, std::int64_t id) const = 0;
  // These pictures with their copies' records, in one query per table;
  // unknown ids are left out.
  virtual error::Expected<std::vector<models::Media>> GetByIDs(const context::Context& ctx,
                                                               std::span<const std::int64_t> ids) const = 0;
  // Every picture with its copies, newest first.
  virtual error::Expected<std::vector<models::Media>> GetAll(const context::Context& ctx) const = 0;
  // The ids of the pictures whose copies are not made yet, oldest first.
  virtual error::Expected<std::vector<std::int64_t>> GetPendingIDs(const context::Context& ctx) const = 0;
  // The uploaded bytes, for making the copies (never to be served).
  virtual error::Expected<std::string> ReadOriginal(const context::Context& ctx, std::int64_t id) const = 0;
  // One copy's bytes by its name; mysql::ErrNoRows when there is none.
  virtual error::Expected<models::MediaCopyBytes> ReadCopy(const context::Context& ctx, std::int64_t id,
                                                           std::string_view name) const = 0;
  // Stores all of a picture's copies and marks it ready, in one
  // transaction; false (and nothing written) when it was ready already (another
  // instance made them first) or is gone.
  virtual error::Expected<bool> StoreCopies(const context::Context& ctx, std::int64_t id,
                                            std::span<const MediaCopyToStore> copies) const = 0;
  // Marks the picture as one whose copies cannot be made.
  virtual error::Expected<void> MarkFailed(const context::Context& ctx, std::int64_t id,
                                           std::string_view failure) const = 0;
  virtual error::Expected<void> UpdateAlt(const context::Context& ctx, std::int64_t id,
                                          std::string_view alt) const = 0;
  // The articles whose body, Markdown source or cover names one of the
  // picture's addresses ("/media/<id>-"), by id.
  virtual error::Expected<std::vector<models::MediaUse>> GetUses(const context::Context& ctx,
                                                                 std::int64_t id) const = 0;
  // Sets article `articleID`'s stored HTML to `text` when it is still
  // `was` (a save in between wins); whether it was changed.
  virtual error::Expected<bool> RewriteArticleText(const context::Context& ctx, std::int64_t articleID,
                                                   std::string_view was, std::string_view text) const = 0;
  // Deletes the picture, its bytes and its copies; an unknown id succeeds.
  virtual error::Expected<void> Delete(const context::Context& ctx, std::int64_t id) const = 0;
};

// IMediaService makes the copies of uploaded pictures in the background and
// keeps served copies in memory.
class IMediaService {
 public:
  virtual ~IMediaService() = default;
  // Queues the picture for its copies; a full queue leaves it to the next
  // start-up or to its first request.
  virtual void Enqueue(std::int64_t id) = 0;
  // Makes the picture's copies now unless they exist (waiting for a run
  // already under way on this instance).
  virtual error::Expected<void> EnsureCopies(const context::Context& ctx, std::int64_t id) = 0;
  // The served copies kept in memory (MEDIA_CACHE_MB), apart from the page
  // cache; emptied when a picture is deleted.
  virtual ICache& GetCopyCache() = 0;
};

}  // namespace interfaces
