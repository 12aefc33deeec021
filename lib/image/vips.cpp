/*
 * Starts libvips once per process, on first need, and tells which of five picture formats it can
 * decode here. The first call to Readable, StartVips or Workers builds the one VipsState through
 * State(); later calls read that same result. Start sets libvips' limits, narrows its loaders to
 * those of kFormats, then notes for each format whether its buffer loader exists. A failed start
 * leaves every entry false and is not tried again. TakeVipsError stands apart: it empties libvips'
 * error buffer and starts nothing.
 */
#include <sched.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "lib/image/detail/vips.h"
#include "lib/image/image.h"

namespace image {
namespace detail {
namespace {

// Beyond a few threads a pipeline of copies this small gains little, and
// every thread holds buffers of its own.
constexpr int kMaxThreads = 4;

// A 2x2 AVIF picture (made with libvips' heifsave), decoded once to learn
// whether libheif here has an AV1 decoder: the loader alone does not tell.
constexpr unsigned char kAvifSample[] = {
    0x00, 0x00, 0x00, 0x1c, 0x66, 0x74, 0x79, 0x70, 0x61, 0x76, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00, 0x61,
    0x76, 0x69, 0x66, 0x6d, 0x69, 0x66, 0x31, 0x6d, 0x69, 0x61, 0x66, 0x00, 0x00, 0x00, 0xea, 0x6d, 0x65,
    0x74, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x68, 0x64, 0x6c, 0x72, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x69, 0x63, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0e, 0x70, 0x69, 0x74, 0x6d, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x22, 0x69, 0x6c, 0x6f, 0x63, 0x00, 0x00, 0x00, 0x00, 0x44, 0x40, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0e, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x18, 0x00, 0x00, 0x00, 0x23, 0x69, 0x69, 0x6e, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x15, 0x69, 0x6e, 0x66, 0x65, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x61, 0x76,
    0x30, 0x31, 0x00, 0x00, 0x00, 0x00, 0x6a, 0x69, 0x70, 0x72, 0x70, 0x00, 0x00, 0x00, 0x4b, 0x69, 0x70,
    0x63, 0x6f, 0x00, 0x00, 0x00, 0x13, 0x63, 0x6f, 0x6c, 0x72, 0x6e, 0x63, 0x6c, 0x78, 0x00, 0x02, 0x00,
    0x02, 0x00, 0x06, 0x80, 0x00, 0x00, 0x00, 0x0c, 0x61, 0x76, 0x31, 0x43, 0x81, 0x00, 0x0c, 0x00, 0x00,
    0x00, 0x00, 0x14, 0x69, 0x73, 0x70, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x70, 0x69, 0x78, 0x69, 0x00, 0x00, 0x00, 0x00, 0x03, 0x08, 0x08,
    0x08, 0x00, 0x00, 0x00, 0x17, 0x69, 0x70, 0x6d, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x04, 0x81, 0x82, 0x03, 0x84, 0x00, 0x00, 0x00, 0x20, 0x6d, 0x64, 0x61, 0x74, 0x12, 0x00,
    0x0a, 0x08, 0x18, 0x00, 0x36, 0x08, 0x10, 0x10, 0x34, 0x20, 0x32, 0x0a, 0x18, 0x00, 0x00, 0x00, 0x40,
    0x05, 0xf5, 0xef, 0x64, 0xe8,
};

// Start fills `readable` by position in this array, while Readable and the AVIF check index it by
// the enumerator's value, so the order here must follow the values of Format.
constexpr std::array<Format, 5> kFormats = {Format::kJpeg, Format::kPng, Format::kWebp, Format::kGif,
                                            Format::kAvif};

// libvips' class for each format, covering its file, memory and stream loaders.
const char* LoaderFamily(Format format) {
  switch (format) {
    case Format::kJpeg:
      return "VipsForeignLoadJpeg";
    case Format::kPng:
      return "VipsForeignLoadPng";
    case Format::kWebp:
      return "VipsForeignLoadWebp";
    case Format::kGif:
      return "VipsForeignLoadNsgif";
    case Format::kAvif:
      return "VipsForeignLoadHeif";
  }
  return "";
}

struct VipsState {
  bool started = false;
  std::array<bool, kFormats.size()> readable{};
};

void IgnoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Prefers the affinity mask, which can allow fewer CPUs than the machine has. When that call
// fails, hardware_concurrency stands in; it may return 0 for "unknown", hence the floor of 1.
int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool AvifDecodes() {
  ImageRef sample(vips_image_new_from_buffer(kAvifSample, sizeof kAvifSample, "", "fail_on",
                                             VIPS_FAIL_ON_ERROR, nullptr));
  double average = 0;
  // Opening a picture does not decode its pixels; vips_avg needs all of them and so forces the
  // decoder to run. The average itself is not used.
  const bool decodes = sample && vips_avg(sample.get(), &average, nullptr) == 0;
  // A failed trial leaves its message in libvips' error buffer, where a later TakeVipsError would
  // mix it with an unrelated failure.
  vips_error_clear();
  return decodes;
}

VipsState Start() {
  VipsState state;
  if (VIPS_INIT("image") != 0) return state;
  state.started = true;
  // Nothing is worth keeping between calls: every file is new.
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);
  // A VIPS_CONCURRENCY in the environment wins. Otherwise 16 usable CPUs give 4 threads and 2 give
  // 2.
  if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(std::min(UsableCpus(), kMaxThreads));
  // Only the five decoders below ever see a file; SVG, PDF, TIFF, ImageMagick
  // and the rest stay out of reach even through libvips' own sniffing.
  vips_block_untrusted_set(TRUE);
  // Blocking a class covers its subclasses too, so the base goes first and the five families are
  // opened after it; the other way round would block them again.
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (Format format : kFormats) vips_operation_block_set(LoaderFamily(format), FALSE);
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, IgnoreLog, nullptr);

  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    // The lookup gives 0 for a type name that is not registered, so a loader this libvips lacks
    // counts as unreadable.
    state.readable[i] = g_type_from_name(BufferLoader(kFormats[i])) != 0;
  }
  const std::size_t avif = static_cast<std::size_t>(Format::kAvif);
  // The trial decode runs only if the loader exists, and must come after the unblocking above, as
  // it goes through that loader.
  state.readable[avif] = state.readable[avif] && AvifDecodes();
  return state;
}

const VipsState& State() {
  // Initialising a function-local static is thread-safe: concurrent first callers wait until Start
  // is done.
  static const VipsState state = Start();
  return state;
}

}  // namespace

const char* BufferLoader(Format format) {
  switch (format) {
    case Format::kJpeg:
      return "VipsForeignLoadJpegBuffer";
    case Format::kPng:
      return "VipsForeignLoadPngBuffer";
    case Format::kWebp:
      return "VipsForeignLoadWebpBuffer";
    case Format::kGif:
      return "VipsForeignLoadNsgifBuffer";
    case Format::kAvif:
      return "VipsForeignLoadHeifBuffer";
  }
  return "";
}

bool StartVips() { return State().started; }

// Reports the thread count libvips settled on, starting it if needed; 1 when it could not start.
int Workers() { return StartVips() ? std::max(1, vips_concurrency_get()) : 1; }

std::string TakeVipsError() {
  // The copy call also clears the buffer, so each message is taken once. The text is the caller's
  // to release, with g_free.
  char* text = vips_error_buffer_copy();
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  while (!copy.empty() && copy.back() == '\n') copy.pop_back();
  return copy;
}

}  // namespace detail

bool Readable(Format format) {
  const auto& state = detail::State();
  const auto index = static_cast<std::size_t>(format);
  // The bound check turns a Format value outside the array into "not readable" instead of a read
  // past its end.
  return state.started && index < state.readable.size() && state.readable[index];
}

}  // namespace image
