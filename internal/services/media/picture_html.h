#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/media.h"

namespace media {

// The ids of the uploaded pictures an article's HTML shows (each once, in
// order): <img> tags whose src is a picture address, and pictures made by
// PictureMarkup.
std::vector<std::int64_t> ReferencedPictures(std::string_view html);

// `html` with each of those pictures written for the page: a <picture
// data-media="<id>"> with a WebP <source> and a fallback srcset over the
// copies' widths, `sizes` for the article's column, width and height (so
// the page does not move as it loads), the alt text the tag had (else the
// picture's own) and loading="lazy" for all but the first. A picture whose
// copies are not made yet gets a plain <img> of its largest copy's address
// (which makes the copies when first asked for), inside the same
// <picture>, so that running this again once they are made rewrites it.
// Pictures not in `pictures` (deleted, or unknown) and every other tag stay
// as they are. Running it on its own result gives that result again.
std::string PictureMarkup(std::string_view html, std::span<const models::Media> pictures);

// The `sizes` of a picture in an article's column.
inline constexpr std::string_view kColumnSizes = "(max-width: 820px) 100vw, 780px";

}  // namespace media
