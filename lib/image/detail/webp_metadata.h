#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace image::detail {

// A WebP file without its EXIF, XMP and colour profile chunks (and their
// flags in the VP8X header); nothing when the RIFF structure is broken.
// This libvips' webpsave writes an EXIF chunk even when told to strip.
std::optional<std::string> WithoutWebpMetadata(std::string_view webp);

}  // namespace image::detail
