#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/image/detail/decode.h"
#include "lib/image/detail/vips.h"
#include "lib/image/detail/webp_metadata.h"
#include "lib/image/image.h"

namespace image {
namespace {

using detail::ImageRef;

constexpr int kPngCompression = 6;

std::unexpected<error::Error> EncodingFailed() {
  return error::Fail("image: a copy could not be encoded: " + detail::TakeVipsError());
}

// The widths of kWidths capped at the picture's own, without repeats.
std::vector<int> CopyWidths(int width) {
  std::vector<int> widths;
  for (int step : kWidths) {
    const int capped = std::min(step, width);
    if (widths.empty() || widths.back() != capped) widths.push_back(capped);
  }
  return widths;
}

// Every copy leaves without metadata ("strip"): EXIF with its GPS position
// and camera serials, XMP, IPTC and the colour profile (the pixels are sRGB).
error::Expected<std::string> Encode(VipsImage* picture, Format format) {
  void* buffer = nullptr;
  std::size_t size = 0;
  int failed = 0;
  switch (format) {
    case Format::kJpeg: {
      ImageRef flat;
      if (vips_image_hasalpha(picture)) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        failed = vips_flatten(picture, flat.Out(), "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed != 0) return EncodingFailed();
        picture = flat.get();
      }
      failed = vips_jpegsave_buffer(picture, &buffer, &size, "Q", kJpegQuality, "interlace", TRUE,
                                    "optimize_coding", TRUE, "strip", TRUE, nullptr);
      break;
    }
    case Format::kWebp:
      failed = vips_webpsave_buffer(picture, &buffer, &size, "Q", kWebpQuality, "strip", TRUE, nullptr);
      break;
    case Format::kPng:
      failed = vips_pngsave_buffer(picture, &buffer, &size, "compression", kPngCompression, "strip", TRUE,
                                   nullptr);
      break;
    case Format::kGif:
    case Format::kAvif:
      return error::Fail("image: copies are never made as " + std::string(Extension(format)));
  }
  if (failed != 0) return EncodingFailed();
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  if (format == Format::kWebp) {
    std::optional<std::string> stripped = detail::WithoutWebpMetadata(bytes);
    if (!stripped) return error::Fail("image: libvips wrote a WebP file that is not one");
    bytes = std::move(*stripped);
  }
  return bytes;
}

error::Expected<Copy> MakeCopy(CopyKind kind, VipsImage* picture, Format format) {
  ERROR_TRY_ASSIGN(std::string bytes, Encode(picture, format));
  return Copy{.kind = kind,
              .format = format,
              .width = picture->Xsize,
              .height = picture->Ysize,
              .bytes = std::move(bytes)};
}

ImageRef InMemory(VipsImage* picture) { return ImageRef(vips_image_copy_memory(picture)); }

// One copy to make: from `picture` (the card is cut from it first).
struct Job {
  CopyKind kind;
  VipsImage* picture;
  Format format;
};

error::Expected<Copy> Run(const Job& job) {
  if (job.kind == CopyKind::kWidth) return MakeCopy(job.kind, job.picture, job.format);
  ImageRef card;
  if (vips_thumbnail_image(job.picture, card.Out(), kOpenGraphWidth, "height", kOpenGraphHeight, "crop",
                           VIPS_INTERESTING_ATTENTION, "size", VIPS_SIZE_BOTH, "no_rotate", TRUE,
                           nullptr) != 0) {
    return EncodingFailed();
  }
  return MakeCopy(job.kind, card.get(), job.format);
}

// Runs the jobs on up to `workers` threads (this one included): each
// encoder is single-threaded, and the pictures they read are shared, read
// only. Taken in order, so the costly ones should come first.
std::vector<error::Expected<Copy>> RunAll(const std::vector<Job>& jobs, int workers) {
  std::vector<error::Expected<Copy>> results(jobs.size(), error::Fail("image: a copy was not made"));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) results[i] = Run(jobs[i]);
  };
  std::vector<std::jthread> helpers;
  for (int i = 1; i < workers && static_cast<std::size_t>(i) < jobs.size(); ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer helpers
    }
  }
  work();
  helpers.clear();  // joins
  return results;
}

}  // namespace

error::Expected<std::vector<Copy>> Process(std::string_view bytes) {
  ERROR_TRY_ASSIGN(const Info info, Probe(bytes));

  // The file is decoded once, into the smallest picture every copy can be
  // cut from: as wide as the widest copy, and covering the card.
  const double scale = std::min(1.0, std::max({static_cast<double>(kWidths.back()) / info.width,
                                               static_cast<double>(kOpenGraphWidth) / info.width,
                                               static_cast<double>(kOpenGraphHeight) / info.height}));
  const int baseWidth = std::min(info.width, static_cast<int>(std::ceil(info.width * scale)));
  ImageRef base;
  {
    ERROR_TRY_ASSIGN(ImageRef decoding, detail::Decode(bytes, baseWidth));
    base = InMemory(decoding.get());
  }
  if (!base) {
    vips_error_clear();
    return error::Fail(ErrDamaged);
  }

  // Each width once in memory, read by both its encoders.
  std::vector<ImageRef> sized;
  for (int width : CopyWidths(info.width)) {
    if (width >= base->Xsize) {
      sized.emplace_back(static_cast<VipsImage*>(g_object_ref(base.get())));
      continue;
    }
    ImageRef lazy;
    if (vips_thumbnail_image(base.get(), lazy.Out(), width, "height", VIPS_MAX_COORD, "size", VIPS_SIZE_DOWN,
                             "no_rotate", TRUE, nullptr) != 0) {
      return EncodingFailed();
    }
    sized.push_back(InMemory(lazy.get()));
    if (!sized.back()) return EncodingFailed();
  }

  // In the order of the result; started largest first (WebP costs most).
  std::vector<Job> jobs;
  const Format fallback = FallbackFormat(info);
  for (const ImageRef& picture : sized) {
    for (Format format : {Format::kWebp, fallback}) jobs.push_back({CopyKind::kWidth, picture.get(), format});
  }
  jobs.push_back({CopyKind::kOpenGraph, base.get(), Format::kJpeg});
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto cost = [&](std::size_t i) {
    const Job& job = jobs[i];
    const double pixels = job.kind == CopyKind::kOpenGraph
                              ? 2.0 * kOpenGraphWidth * kOpenGraphHeight
                              : static_cast<double>(job.picture->Xsize) * job.picture->Ysize;
    return job.format == Format::kWebp ? 4 * pixels : pixels;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
  std::vector<Job> queue;
  for (std::size_t i : order) queue.push_back(jobs[i]);

  std::vector<error::Expected<Copy>> made = RunAll(queue, detail::Workers());
  std::vector<Copy> copies(jobs.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!made[k]) return std::unexpected(std::move(made[k]).error());
    copies[order[k]] = std::move(*made[k]);
  }
  return copies;
}

}  // namespace image
