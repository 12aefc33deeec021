#include "lib/image/detail/sniff.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace image::detail {
namespace {

std::uint32_t BigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// One box of an ISO base media file: its type and what it holds.
struct Box {
  std::string_view type;
  std::string_view payload;
};

// The boxes one after another in `bytes`; stops at the first that does not
// fit (so a cut file yields what it holds whole).
class Boxes {
 public:
  explicit Boxes(std::string_view bytes) : rest_(bytes) {}

  std::optional<Box> Next() {
    if (rest_.size() < 8) return std::nullopt;
    std::uint64_t size = BigEndian(rest_, 0, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (rest_.size() < 16) return std::nullopt;
      size = std::uint64_t{BigEndian(rest_, 8, 4)} << 32 | BigEndian(rest_, 12, 4);
      header = 16;
    } else if (size == 0) {
      size = rest_.size();  // to the end
    }
    if (size < header || size > rest_.size()) return std::nullopt;
    const Box box{rest_.substr(4, 4), rest_.substr(header, static_cast<std::size_t>(size) - header)};
    rest_.remove_prefix(static_cast<std::size_t>(size));
    return box;
  }

  std::optional<Box> Find(std::string_view type) {
    while (auto box = Next()) {
      if (box->type == type) return box;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
};

// Items a picture of AV1 data may hold: AV1-coded images, images made from
// them (grid, overlay, identity), and metadata.
bool IsAllowedItem(std::string_view type) {
  constexpr std::array<std::string_view, 7> kAllowed = {"av01", "grid", "iovl", "iden",
                                                        "Exif", "mime", "uri "};
  for (std::string_view allowed : kAllowed) {
    if (type == allowed) return true;
  }
  return false;
}

// Every item in the file's item list is AV1 or derived from AV1, and one at
// least is AV1. libheif would decode HEVC (or JPEG) items just as well,
// under an AVIF brand too; those are not AVIF and stay out.
bool HoldsOnlyAv1(std::string_view bytes) {
  Boxes top(bytes);
  const std::optional<Box> meta = top.Find("meta");
  if (!meta || meta->payload.size() < 4) return false;
  Boxes inMeta(meta->payload.substr(4));  // after version and flags
  const std::optional<Box> itemInfo = inMeta.Find("iinf");
  if (!itemInfo || itemInfo->payload.size() < 4) return false;
  const std::size_t countWidth = itemInfo->payload[0] == 0 ? 2 : 4;
  if (itemInfo->payload.size() < 4 + countWidth) return false;
  Boxes entries(itemInfo->payload.substr(4 + countWidth));
  bool sawAv1 = false;
  while (auto entry = entries.Next()) {
    if (entry->type != "infe") continue;
    const std::string_view infe = entry->payload;
    if (infe.size() < 4) return false;
    const auto version = static_cast<unsigned char>(infe[0]);
    if (version < 2) return false;  // item types came with version 2
    const std::size_t typeAt = 4 + (version == 2 ? 2 : 4) + 2;
    if (infe.size() < typeAt + 4) return false;
    const std::string_view type = infe.substr(typeAt, 4);
    if (!IsAllowedItem(type)) return false;
    sawAv1 = sawAv1 || type == "av01";
  }
  return sawAv1;
}

// An ISO base media file whose leading "ftyp" box names AVIF (a still
// picture or a sequence) as its major or one of its compatible brands.
bool HasAvifBrand(std::string_view bytes) {
  Boxes top(bytes);
  const std::optional<Box> fileType = top.Next();
  if (!fileType || fileType->type != "ftyp" || fileType->payload.size() < 8) return false;
  const auto isAvifBrand = [](std::string_view brand) { return brand == "avif" || brand == "avis"; };
  const std::string_view brands = fileType->payload;
  if (isAvifBrand(brands.substr(0, 4))) return true;
  for (std::size_t at = 8; at + 4 <= brands.size(); at += 4) {
    if (isAvifBrand(brands.substr(at, 4))) return true;
  }
  return false;
}

}  // namespace

std::optional<Format> Sniff(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return Format::kJpeg;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return Format::kPng;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return Format::kGif;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return Format::kWebp;
  if (HasAvifBrand(bytes) && HoldsOnlyAv1(bytes)) return Format::kAvif;
  return std::nullopt;
}

}  // namespace image::detail
