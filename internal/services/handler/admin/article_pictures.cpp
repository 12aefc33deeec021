/*
 * Rewrites the uploaded pictures in an article body from their stored records, looked up by the
 * ids found in the HTML.
 */
#include "internal/services/handler/admin/article_pictures.h"

#include "internal/interfaces/media.h"
#include "internal/services/media/picture_html.h"

namespace admin {

error::Expected<std::string> MarkPictures(const interfaces::IApp& app, const context::Context& ctx,
                                          std::string html) {
  const std::vector<std::int64_t> ids = media::ReferencedPictures(html);
  // Without picture ids the HTML is returned unchanged and no query runs.
  if (ids.empty()) return html;
  ERROR_TRY_ASSIGN(std::vector<models::Media> pictures, app.GetMediaRepository().GetByIDs(ctx, ids));
  return media::PictureMarkup(html, pictures);
}

}  // namespace admin
