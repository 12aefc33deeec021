#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"

namespace image {

// The kinds of picture accepted. The kind is always read from the bytes
// themselves, never from a file name or a declared content type.
enum class Format { kJpeg, kPng, kWebp, kGif, kAvif };

// "image/jpeg", "image/png", "image/webp", "image/gif", "image/avif".
std::string_view ContentType(Format format);
// "jpg", "png", "webp", "gif", "avif".
std::string_view Extension(Format format);

// True when this machine's libvips decodes the format (AVIF needs libheif
// with an AV1 decoder); a format it cannot read is refused as unsupported.
bool Readable(Format format);

// What a picture may be, checked on its header before any pixel is decoded:
inline constexpr std::int64_t kMaxPixels = 50'000'000;
// the longer side at most this many times the shorter one (1x100000 strips;
// a 1600 px wide copy then stays within WebP's 16383 px);
inline constexpr int kMaxAspect = 10;
// and the first frame at most this large in the decoder (which binds for
// 16-bit pictures and for large progressive JPEGs, held as coefficients).
inline constexpr std::int64_t kMaxDecodedBytes = std::int64_t{256} << 20;

// The copies: these widths, each capped at the picture's own width; and an
// Open Graph card of exactly this size, cropped around what draws the eye.
inline constexpr std::array<int, 3> kWidths = {480, 960, 1600};
inline constexpr int kOpenGraphWidth = 1200;
inline constexpr int kOpenGraphHeight = 630;
inline constexpr int kJpegQuality = 82;
inline constexpr int kWebpQuality = 80;

// The refusals, to compare with Is() (their texts are for logs).
inline const error::Error ErrEmpty = error::Error::Distinguished("image: the file is empty");
inline const error::Error ErrUnsupported =
    error::Error::Distinguished("image: not a JPEG, PNG, WebP, GIF or AVIF picture this server can read");
inline const error::Error ErrDamaged =
    error::Error::Distinguished("image: the picture is damaged or cut short");
inline const error::Error ErrTooLarge =
    error::Error::Distinguished("image: the picture is over 50 megapixels (or 256 MiB decoded)");
inline const error::Error ErrOutOfProportion =
    error::Error::Distinguished("image: one side of the picture is over 10 times the other");

// What a picture is, from its header.
struct Info {
  Format format = Format::kJpeg;
  int width = 0;  // as shown, after its EXIF orientation
  int height = 0;
  int frames = 1;      // over 1: animated; only the first frame is used
  bool alpha = false;  // it has a transparency channel
};

// Reads the kind and size of a picture from its header alone, and refuses
// what is not accepted (ErrEmpty, ErrUnsupported, ErrTooLarge,
// ErrOutOfProportion, ErrDamaged for an unreadable header). Cheap: no pixel
// is decoded. A file that is a valid picture and something else too (a JPEG
// that is also HTML) is taken as the picture: only re-encoded copies are
// meant to be served.
error::Expected<Info> Probe(std::string_view bytes);

// Probe, then decodes every pixel of the first frame (at a reduced scale
// where the format allows), so that a truncated or damaged file is refused
// (ErrDamaged) before it is stored. Costs a fraction of Process.
error::Expected<Info> Verify(std::string_view bytes);

// The format of the copies beside WebP: JPEG for a JPEG; PNG for a PNG and
// a GIF (its first frame); for WebP and AVIF, PNG with transparency, else JPEG.
Format FallbackFormat(const Info& info);

enum class CopyKind { kWidth, kOpenGraph };

// One re-encoded copy: upright, in sRGB, without any metadata (no EXIF, GPS,
// XMP, IPTC or colour profile).
struct Copy {
  CopyKind kind = CopyKind::kWidth;
  Format format = Format::kWebp;
  int width = 0;
  int height = 0;
  std::string bytes;
};

// Makes every copy of a picture: for each width of kWidths capped at the
// picture's width (one width when it is narrower than 480), a WebP and a
// FallbackFormat copy, smallest width first, WebP first; then the Open Graph
// JPEG (kOpenGraphWidth x kOpenGraphHeight, enlarged only when the picture
// is smaller than that). Refuses what Verify refuses. Safe from any number
// of threads; one call encodes its copies side by side on up to as many
// threads as the process may use CPUs, at most 4 (VIPS_CONCURRENCY
// overrides). Memory per call stays within a small multiple of the largest
// copy plus, for formats that cannot be decoded in strips, the first frame.
error::Expected<std::vector<Copy>> Process(std::string_view bytes);

}  // namespace image
