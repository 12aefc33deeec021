/*
 * Prepares the head, preview and tag data that public pages give to their templates. AddHeadMeta
 * and AddOgImage write straight into the page's map and overwrite keys already there, while
 * CardTags returns a map of its own for the caller to place. AddOgImage falls back on
 * AbsoluteAddress for an image that is not an uploaded picture.
 */
#include "internal/services/handler/page_meta.h"

#include "internal/interfaces/repository.h"
#include "internal/mapper/tag.h"
#include "internal/services/media/address.h"
#include "lib/image/image.h"

namespace handler {

void AddHeadMeta(tmpl::Map& data, const interfaces::IApp& app, std::string_view path, std::string_view ogType,
                 std::string ogTitle, std::string ogDescription) {
  const std::string& site = app.GetSiteAddress();
  // No slash is added between the two, so `path` must begin with one, as "/feed.atom" does.
  data.insert_or_assign("canonicalURL", site + std::string(path));
  data.insert_or_assign("feedURL", site + "/feed.atom");
  data.insert_or_assign("ogType", std::string(ogType));
  data.insert_or_assign("ogTitle", std::move(ogTitle));
  data.insert_or_assign("ogDescription", std::move(ogDescription));
}

std::string AbsoluteAddress(std::string_view siteAddress, std::string_view address) {
  if (address.empty()) return {};
  if (address.starts_with("http://") || address.starts_with("https://")) return std::string(address);
  // Must come before the slash test below, which would take "//host/a.png" for a path on this
  // site.
  if (address.starts_with("//")) return "https:" + std::string(address);
  std::string absolute(siteAddress);
  if (!address.starts_with('/')) absolute += '/';
  absolute += address;
  return absolute;
}

void AddOgImage(tmpl::Map& data, std::string_view siteAddress, std::string_view image) {
  // PictureID is asked only about addresses that begin with the site address or a slash, so a
  // picture elsewhere with a similar path is not mistaken for an upload.
  const std::optional<std::int64_t> uploaded =
      image.starts_with(siteAddress) || image.starts_with('/') ? media::PictureID(image) : std::nullopt;
  if (!uploaded) {
    data.insert_or_assign("ogImage", AbsoluteAddress(siteAddress, image));
    return;
  }
  data.insert_or_assign("ogImage",
                        std::string(siteAddress) + media::CopyPath(*uploaded, media::kOpenGraphName));
  data.insert_or_assign("ogImageWidth", std::int64_t{image::kOpenGraphWidth});
  data.insert_or_assign("ogImageHeight", std::int64_t{image::kOpenGraphHeight});
}

error::Expected<std::map<std::int64_t, std::vector<dto::TagDTO>>> CardTags(
    const interfaces::IApp& app, http::Ctx& c, std::span<const models::ArticlePreview> listed) {
  std::vector<std::int64_t> ids;
  ids.reserve(listed.size());
  for (const models::ArticlePreview& p : listed) ids.push_back(p.ID);
  ERROR_TRY_ASSIGN(auto tagsOf, app.GetTagRepository().GetByArticleIDs(c.Context(), ids));
  std::map<std::int64_t, std::vector<dto::TagDTO>> views;
  // An article with no entry in the repository's result gets none here either.
  for (const auto& [id, tags] : tagsOf) views.emplace(id, mapper::ConvertTagModelsToDTO(tags));
  return views;
}

}  // namespace handler
