#pragma once

#include <string>

namespace bench_media {

// A photo-like JPEG (quality 90), the same bytes on every run: a sky-to-
// ground gradient under several octaves of smooth value noise (shapes and
// texture at every scale) and a fine grain like a sensor's. Flat colours
// would make every encoder unrealistically fast.
std::string Photo(int width, int height);

}  // namespace bench_media
