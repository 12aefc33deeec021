// Probes and verifies fuzzed files: the sniffing of formats, the header
// checks and the decoding of the first frame. Besides crashes, hangs and
// sanitizer reports, a finding is a refusal that is not one of the
// library's own, an accepted picture outside the limits, or Verify saying
// other than Probe. The seeds in corpus/ are small pictures made with
// libvips (each format and its variants: progressive, CMYK, palette,
// interlaced, 16-bit, animated, EXIF with GPS, a polyglot, a cut file).
// libvips and its decoders are not instrumented; this code and the way it
// drives them are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/image/image.h"

namespace {

bool IsOwnRefusal(const error::Error& e) {
  return e.Is(image::ErrEmpty) || e.Is(image::ErrUnsupported) || e.Is(image::ErrDamaged) ||
         e.Is(image::ErrTooLarge) || e.Is(image::ErrOutOfProportion);
}

bool WithinLimits(const image::Info& info) {
  const std::int64_t width = info.width, height = info.height;
  return width > 0 && height > 0 && width * height <= image::kMaxPixels &&
         std::max(width, height) <= image::kMaxAspect * std::min(width, height) && info.frames >= 1;
}

}  // namespace

// libvips and GLib keep some allocations for the life of the process (type
// registrations, thread pools), and libdav1d loses a few dozen bytes on
// some broken AV1 data: not ours to find here.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvips.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libheif.so\n"
         "leak:libdav1d.so\nleak:libaom.so\nleak:libde265.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto probed = image::Probe(bytes);
  const auto verified = image::Verify(bytes);
  if (!probed) {
    if (!IsOwnRefusal(probed.error()) || verified || !verified.error().Is(probed.error())) std::abort();
    return 0;
  }
  if (!WithinLimits(*probed)) std::abort();
  if (!verified) {
    if (!verified.error().Is(image::ErrDamaged)) std::abort();
    return 0;
  }
  if (verified->format != probed->format || verified->width != probed->width ||
      verified->height != probed->height || verified->frames != probed->frames ||
      verified->alpha != probed->alpha) {
    std::abort();
  }
  return 0;
}
