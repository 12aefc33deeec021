#include <vips/vips.h>

#include <string_view>

#include "lib/image/detail/decode.h"
#include "lib/image/detail/vips.h"
#include "lib/image/image.h"

namespace image::detail {
namespace {

// Every metadata item but the one libvips uses to plan its reads; the
// basic fields (width, bands, ...) cannot be removed and stay.
void RemoveMetadata(VipsImage* image) {
  gchar** fields = vips_image_get_fields(image);
  for (gchar** field = fields; *field != nullptr; ++field) {
    if (std::string_view(*field) != VIPS_META_SEQUENTIAL) vips_image_remove(image, *field);
  }
  g_strfreev(fields);
}

}  // namespace

error::Expected<ImageRef> Decode(std::string_view bytes, int width) {
  const auto damaged = [] {
    vips_error_clear();
    return error::Fail(ErrDamaged);
  };
  // thumbnail applies the EXIF orientation, takes the first frame only,
  // decodes JPEG and WebP at a reduced scale where it can, and converts an
  // embedded colour profile (CMYK included) to sRGB. The height is left free.
  ImageRef thumbnail;
  // The failure level goes to the loader through its option string: this
  // libvips (8.14) drops thumbnail's own fail_on for memory buffers.
  if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), thumbnail.Out(), width, "height",
                            VIPS_MAX_COORD, "size", VIPS_SIZE_DOWN, "option_string", "fail_on=error",
                            nullptr) != 0) {
    return damaged();
  }
  const VipsInterpretation kind = thumbnail->Type;
  const bool grey = kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16;
  ImageRef eightBit;
  if (vips_colourspace(thumbnail.get(), eightBit.Out(),
                       grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return damaged();
  }
  if (eightBit->BandFmt != VIPS_FORMAT_UCHAR) {
    ImageRef cast;
    if (vips_cast_uchar(eightBit.get(), cast.Out(), nullptr) != 0) return damaged();
    eightBit = std::move(cast);
  }
  // Nothing of the file's metadata goes further: the savers' own "strip"
  // misses some of it (this libvips' webpsave writes EXIF and XMP anyway),
  // and a colour profile left attached would be applied again by every
  // later resize although the pixels are sRGB now.
  ImageRef decoded;
  if (vips_copy(eightBit.get(), decoded.Out(), nullptr) != 0) return damaged();
  RemoveMetadata(decoded.get());
  return decoded;
}

}  // namespace image::detail
