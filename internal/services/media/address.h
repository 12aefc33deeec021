#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/media.h"

namespace media {

// A served copy's address is "/media/<id>-<name>", name "<width>.<ext>" or "og.jpg".
inline constexpr std::string_view kPrefix = "/media/";
inline constexpr std::string_view kOpenGraphName = "og.jpg";

struct CopyAddress {
  std::int64_t id = 0;
  std::string name;  // "480.webp", "og.jpg"
};

// The id and copy name of "<id>-<name>" (the part of the address after
// "/media/"); nothing unless it is written exactly as the server writes it
// (digits without a leading zero, a width or "og", a lower-case extension).
std::optional<CopyAddress> ParseCopyFile(std::string_view file);

// The id of a picture address ("/media/<id>-..."), maybe absolute
// (the site's address before it); nothing for any other address.
std::optional<std::int64_t> PictureID(std::string_view address);

std::string CopyPath(std::int64_t id, std::string_view name);

// A copy's width and height as the picture's copies have or will have them:
// the widths of image::kWidths capped at the picture's own, each once.
struct PlannedCopy {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
std::vector<PlannedCopy> PlannedWidths(const models::Media& picture);

// The address the editor puts into an article for a picture: its largest
// copy in the format beside WebP, which answers whether or not the copies
// are made yet.
std::string InsertedAddress(const models::Media& picture);

}  // namespace media
