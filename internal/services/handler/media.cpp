/*
 * Answers requests for stored picture copies in two steps that share the copy cache. KeptMedia
 * only looks in that cache and gives the request back with kBuild when no page is there;
 * MediaHandler reads the bytes through ReadCopy, keeps them under the same Key and answers. Both
 * parse the address alike and finish in Answer, so the headers and the 304 do not depend on which
 * one replied.
 */
#include "internal/services/handler/media.h"

#include <memory>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/media.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/media/address.h"
#include "lib/http/ctx.h"
#include "lib/http/negotiation.h"
#include "lib/http/status.h"
#include "lib/mysql/errors.h"
#include "lib/tmpl/value.h"

namespace handler {
namespace {

constexpr std::string_view kForever = "public, max-age=31536000, immutable";

// Goes by the extension alone, not by the bytes: a name ending in neither .webp nor .png, such as
// "og.jpg", is sent as JPEG.
std::string_view ContentTypeOf(std::string_view name) {
  if (name.ends_with(".webp")) return "image/webp";
  if (name.ends_with(".png")) return "image/png";
  return "image/jpeg";
}

// The cache key: the file part of the address, exactly as the server writes it.
std::string Key(const media::CopyAddress& address) { return std::to_string(address.id) + "-" + address.name; }

void Answer(http::KeptCtx& c, const interfaces::KeptPage& page, std::string_view name) {
  c.SetHeader("ETag", page.etag);
  c.SetHeader("Cache-Control", kForever);
  c.ContentType(ContentTypeOf(name));
  // The headers are set before this test so that a 304 carries the same tag and cache lifetime as
  // the full answer.
  if (http::IfNoneMatchHits(c.Header("If-None-Match"), page.etag)) {
    c.Status(http::status::kNotModified);
    c.SendShared(nullptr);
    return;
  }
  c.SendShared(page.body);
}

// The copy's stored bytes; a picture whose copies are not made yet gets
// them now. No such picture or copy: the not-found error.
error::Expected<models::MediaCopyBytes> ReadCopy(const interfaces::IApp& app, http::Ctx& c,
                                                 const media::CopyAddress& address) {
  interfaces::IMediaRepository& pictures = app.GetMediaRepository();
  auto copy = pictures.ReadCopy(c.Context(), address.id, address.name);
  // A found copy and a real store failure both leave here; only a missing row needs the picture
  // looked up.
  if (copy || !copy.error().Is(mysql::ErrNoRows)) return copy;
  ERROR_TRY_ASSIGN(models::Media picture, NotFoundIfNoRows(pictures.GetByID(c.Context(), address.id)));
  if (picture.State != models::MediaState::Pending)
    return error::Fail(http::NewError(http::status::kNotFound));
  ERROR_TRY(app.GetMediaService().EnsureCopies(c.Context(), address.id));
  // This read can still find no row, when the name asked for is not among the copies just made;
  // that too becomes a 404.
  return NotFoundIfNoRows(pictures.ReadCopy(c.Context(), address.id, address.name));
}

}  // namespace

http::KeptHandler KeptMedia(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) -> http::Kept {
    const std::optional<media::CopyAddress> address = media::ParseCopyFile(c.Params("file"));
    if (!address) return http::Kept::kBuild;
    const interfaces::CacheHit hit = app.GetMediaService().GetCopyCache().Find(Key(*address));
    if (!hit.page) return http::Kept::kBuild;
    Answer(c, *hit.page, address->name);
    return http::Kept::kAnswered;
  };
}

http::Handler MediaHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::optional<media::CopyAddress> address = media::ParseCopyFile(c.Params("file"));
    if (!address) return error::Fail(http::NewError(http::status::kNotFound));
    ERROR_TRY_ASSIGN(models::MediaCopyBytes copy, ReadCopy(app, c, *address));
    auto page = std::make_shared<interfaces::KeptPage>();
    page->etag = copy.ETag;
    page->body = std::make_shared<const http::SharedBody>(std::move(copy.Bytes));
    // The entry's value says nothing: a copy is its bytes and tag alone.
    static const interfaces::CacheValue kEntry = std::make_shared<const tmpl::Value>(tmpl::Map{});
    interfaces::ICache& copies = app.GetMediaService().GetCopyCache();
    const std::string key = Key(*address);
    // Set puts the entry in place before Keep attaches the page to it: Keep names the entry's
    // value and the page it replaces, here none.
    copies.Set(key, kEntry, 0);
    copies.Keep(key, kEntry, nullptr, page);
    // Answers from the page in hand, not from the cache, so the reply does not depend on Keep
    // having stored it.
    Answer(c, *page, address->name);
    return {};
  };
}

}  // namespace handler
