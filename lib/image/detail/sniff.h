#pragma once

#include <optional>
#include <string_view>

#include "lib/image/image.h"

namespace image::detail {

// The format a file's first bytes announce (its signature; for AVIF the
// "ftyp" box naming the avif or avis brand, and items of AV1 data only),
// or nothing.
std::optional<Format> Sniff(std::string_view bytes);

}  // namespace image::detail
