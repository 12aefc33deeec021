#pragma once

#include <cstddef>
#include <string_view>

namespace image::detail {

// The scans (SOS segments) a JPEG file holds, counted by walking its
// markers and skipping the coded data; stops at the end of the image or at
// the first thing that is not a marker. A progressive JPEG is decoded once
// for every scan over the whole picture, so their number is a cost.
std::size_t CountJpegScans(std::string_view jpeg);

}  // namespace image::detail
