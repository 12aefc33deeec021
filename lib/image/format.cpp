#include <string_view>

#include "lib/image/image.h"

namespace image {

std::string_view ContentType(Format format) {
  switch (format) {
    case Format::kJpeg:
      return "image/jpeg";
    case Format::kPng:
      return "image/png";
    case Format::kWebp:
      return "image/webp";
    case Format::kGif:
      return "image/gif";
    case Format::kAvif:
      return "image/avif";
  }
  return "application/octet-stream";
}

std::string_view Extension(Format format) {
  switch (format) {
    case Format::kJpeg:
      return "jpg";
    case Format::kPng:
      return "png";
    case Format::kWebp:
      return "webp";
    case Format::kGif:
      return "gif";
    case Format::kAvif:
      return "avif";
  }
  return "bin";
}

// A browser that cannot show WebP shows none of AVIF either, and re-encoding
// a resized GIF to 256 colours would dither it: these take JPEG or PNG.
Format FallbackFormat(const Info& info) {
  switch (info.format) {
    case Format::kJpeg:
      return Format::kJpeg;
    case Format::kPng:
    case Format::kGif:
      return Format::kPng;
    case Format::kWebp:
    case Format::kAvif:
      return info.alpha ? Format::kPng : Format::kJpeg;
  }
  return Format::kJpeg;
}

}  // namespace image
