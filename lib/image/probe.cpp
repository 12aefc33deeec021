#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/image/detail/decode.h"
#include "lib/image/detail/jpeg_scans.h"
#include "lib/image/detail/sniff.h"
#include "lib/image/detail/vips.h"
#include "lib/image/image.h"

namespace image {
namespace {

// More scans than any encoder makes (libjpeg's default progression has 10)
// only multiply the decoding time.
constexpr std::size_t kMaxJpegScans = 100;

// The bytes the decoder holds for the first frame at most: its pixels, or
// for a progressive JPEG its coefficients (2 bytes a sample, chroma at a
// quarter of the samples when subsampled 4:2:0).
std::int64_t DecodedBytes(VipsImage* header, Format format) {
  const std::int64_t pixels = std::int64_t{header->Xsize} * header->Ysize;
  int multiscan = 0;
  if (format == Format::kJpeg && vips_image_get_typeof(header, "jpeg-multiscan") != 0 &&
      vips_image_get_int(header, "jpeg-multiscan", &multiscan) == 0 && multiscan != 0) {
    const char* subsampling = nullptr;
    const bool quarterChroma = header->Bands == 3 &&
                               vips_image_get_string(header, "jpeg-chroma-subsample", &subsampling) == 0 &&
                               std::string_view(subsampling) == "4:2:0";
    return quarterChroma ? pixels * 3 : pixels * header->Bands * 2;
  }
  return pixels * static_cast<std::int64_t>(VIPS_IMAGE_SIZEOF_PEL(header));
}

// Verify decodes to this width: every byte of the file is still read, but
// JPEG and WebP decode at a fraction of their size.
constexpr int kVerifyWidth = 256;

}  // namespace

error::Expected<Info> Probe(std::string_view bytes) {
  if (bytes.empty()) return error::Fail(ErrEmpty);
  if (!detail::StartVips()) return error::Fail("image: libvips could not start");
  const std::optional<Format> format = detail::Sniff(bytes);
  if (!format || !Readable(*format)) return error::Fail(ErrUnsupported);
  // libvips must see the same format, or some other decoder would be used.
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr || std::string_view(loader) != detail::BufferLoader(*format)) {
    vips_error_clear();
    return error::Fail(ErrUnsupported);
  }
  // Only the header is read here; pixels would be decoded on demand.
  detail::ImageRef header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                     VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                                     nullptr));
  if (!header) {
    vips_error_clear();
    return error::Fail(ErrDamaged);
  }
  const std::int64_t width = header->Xsize;
  const std::int64_t height = header->Ysize;
  if (width <= 0 || height <= 0) return error::Fail(ErrDamaged);
  if (width * height > kMaxPixels) return error::Fail(ErrTooLarge);
  if (std::max(width, height) > kMaxAspect * std::min(width, height)) return error::Fail(ErrOutOfProportion);
  if (DecodedBytes(header.get(), *format) > kMaxDecodedBytes) return error::Fail(ErrTooLarge);
  if (*format == Format::kJpeg && detail::CountJpegScans(bytes) > kMaxJpegScans)
    return error::Fail(ErrDamaged);

  Info info;
  info.format = *format;
  const bool turned = vips_image_get_orientation_swap(header.get());
  info.width = static_cast<int>(turned ? height : width);
  info.height = static_cast<int>(turned ? width : height);
  info.frames = std::max(1, vips_image_get_n_pages(header.get()));
  info.alpha = vips_image_hasalpha(header.get());
  return info;
}

error::Expected<Info> Verify(std::string_view bytes) {
  ERROR_TRY_ASSIGN(Info info, Probe(bytes));
  ERROR_TRY_ASSIGN(detail::ImageRef small, detail::Decode(bytes, std::min(info.width, kVerifyWidth)));
  double average = 0;
  if (vips_avg(small.get(), &average, nullptr) != 0) {
    vips_error_clear();
    return error::Fail(ErrDamaged);
  }
  return info;
}

}  // namespace image
