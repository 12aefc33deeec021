/*
 * Reads and writes the addresses of picture copies, and plans which sizes a picture's copies have.
 * ParseCopyFile takes the part after the prefix apart, and PictureID builds on it for whole
 * addresses; CopyPath puts the same form together. InsertedAddress takes its width from
 * PlannedWidths, so an address can be written before the copy exists.
 */
#include "internal/services/media/address.h"

#include <charconv>
#include <cmath>

#include "lib/image/image.h"

namespace media {
namespace {

// At most 18 digits always fit into an int64, so the conversion cannot overflow. Refusing a
// leading zero leaves one spelling per number: "0" and "007" give nothing. Widths are read with it
// too.
std::optional<std::int64_t> ReadID(std::string_view digits) {
  if (digits.empty() || digits.size() > 18 || digits.front() == '0') return std::nullopt;
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars succeeds on "12a" and stops at the "a"; comparing the end refuses it.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

bool KnownExtension(std::string_view ext) { return ext == "webp" || ext == "jpg" || ext == "png"; }

}  // namespace

std::optional<CopyAddress> ParseCopyFile(std::string_view file) {
  const std::size_t dash = file.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> id = ReadID(file.substr(0, dash));
  if (!id) return std::nullopt;
  const std::string_view name = file.substr(dash + 1);
  if (name == kOpenGraphName) return CopyAddress{*id, std::string(name)};
  // Splitting at the first dot makes "480.old.webp" fail, because its extension is then
  // "old.webp".
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || !ReadID(name.substr(0, dot)) ||
      !KnownExtension(name.substr(dot + 1))) {
    return std::nullopt;
  }
  return CopyAddress{*id, std::string(name)};
}

std::optional<std::int64_t> PictureID(std::string_view address) {
  const std::size_t at = address.find(kPrefix);
  if (at == std::string_view::npos) return std::nullopt;
  // Only the site's own address may stand before the path.
  const std::string_view before = address.substr(0, at);
  if (!before.empty() && !before.starts_with("http://") && !before.starts_with("https://"))
    return std::nullopt;
  // The 2 skips the scheme's "//"; a further slash means a path before the prefix, as in
  // "host/old/media/12-480.webp", and such an address is refused.
  if (!before.empty() && before.substr(before.find("//") + 2).find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<CopyAddress> copy = ParseCopyFile(address.substr(at + kPrefix.size()));
  if (!copy) return std::nullopt;
  return copy->id;
}

std::string CopyPath(std::int64_t id, std::string_view name) {
  return std::string(kPrefix) + std::to_string(id) + "-" + std::string(name);
}

std::vector<PlannedCopy> PlannedWidths(const models::Media& picture) {
  std::vector<PlannedCopy> planned;
  for (int wanted : image::kWidths) {
    const std::int64_t width = std::min<std::int64_t>(wanted, picture.Width);
    // A width capped to one already planned is left out. If kWidths were 480, 960 and 1600, a
    // picture 700 wide would get 480 and 700. The planned widths therefore strictly increase, and
    // the last is the largest.
    if (!planned.empty() && planned.back().width >= width) continue;
    const double height = picture.Width > 0 ? static_cast<double>(picture.Height) * width / picture.Width : 0;
    // A picture of 700 by 525 gets height 360 at width 480. A very flat one, 2000 by 1, would
    // round to 0 there, so the height is raised to 1.
    planned.push_back({width, std::max<std::int64_t>(1, std::llround(height))});
  }
  return planned;
}

std::string InsertedAddress(const models::Media& picture) {
  const std::vector<PlannedCopy> planned = PlannedWidths(picture);
  const std::int64_t width = planned.empty() ? picture.Width : planned.back().width;
  return CopyPath(picture.ID, std::to_string(width) + "." + picture.CopyFormat);
}

}  // namespace media
