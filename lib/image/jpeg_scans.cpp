#include "lib/image/detail/jpeg_scans.h"

namespace image::detail {
namespace {

constexpr unsigned char kMarker = 0xFF, kStartOfScan = 0xDA, kEndOfImage = 0xD9;

unsigned char At(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Markers that stand alone, without a length: TEM, RST0-7, SOI, EOI.
bool StandsAlone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

}  // namespace

std::size_t CountJpegScans(std::string_view jpeg) {
  std::size_t scans = 0;
  std::size_t at = 2;  // after SOI
  while (at + 1 < jpeg.size()) {
    if (At(jpeg, at) != kMarker) return scans;
    while (at + 1 < jpeg.size() && At(jpeg, at + 1) == kMarker) ++at;  // fill bytes
    if (at + 1 >= jpeg.size()) return scans;
    const unsigned char marker = At(jpeg, at + 1);
    if (marker == kEndOfImage) return scans;
    at += 2;
    if (StandsAlone(marker)) continue;
    if (at + 2 > jpeg.size()) return scans;
    at += static_cast<std::size_t>(At(jpeg, at)) << 8 | At(jpeg, at + 1);
    if (marker != kStartOfScan) continue;
    ++scans;
    // The coded data runs to the next marker that is not a stuffed zero or
    // a restart marker.
    while (at + 1 < jpeg.size()) {
      if (At(jpeg, at) == kMarker) {
        const unsigned char next = At(jpeg, at + 1);
        if (next != 0 && !(next >= 0xD0 && next <= 0xD7) && next != kMarker) break;
      }
      ++at;
    }
  }
  return scans;
}

}  // namespace image::detail
