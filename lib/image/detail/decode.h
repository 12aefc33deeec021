#pragma once

#include <string_view>

#include "lib/error/error.h"
#include "lib/image/detail/vips.h"

namespace image::detail {

// The first frame of a picture Probe accepted, upright, in sRGB (or grey)
// with 8 bits a sample, reduced to `width` (never enlarged) with libvips'
// shrink-on-load: a lazy pipeline that reads the file top to bottom once
// when its pixels are asked for, and fails then (ErrDamaged) on a file cut
// short or damaged. `bytes` must outlive it.
error::Expected<ImageRef> Decode(std::string_view bytes, int width);

}  // namespace image::detail
