#pragma once

#include <vips/vips.h>

#include <string>
#include <utility>

#include "lib/image/image.h"

namespace image::detail {

// The libvips class that reads a format from memory, as
// vips_foreign_find_load_buffer names it ("VipsForeignLoadJpegBuffer").
const char* BufferLoader(Format format);

// Starts libvips once for the process and sets it up for untrusted files:
// no operation cache, every loader blocked but the five this library reads,
// a bounded number of worker threads, decoder warnings not printed (files
// that trigger them are refused or read as the failure level says). False
// when libvips could not start.
bool StartVips();

// How many threads one call may keep busy: the usable CPUs, at most 4
// (libvips' own worker count, also set here; VIPS_CONCURRENCY overrides).
int Workers();

// One owned reference to a VipsImage (or nothing).
class ImageRef {
 public:
  ImageRef() = default;
  explicit ImageRef(VipsImage* image) : image_(image) {}
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;
  ImageRef(ImageRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  ImageRef& operator=(ImageRef&& other) noexcept {
    if (this != &other) {
      Reset();
      image_ = std::exchange(other.image_, nullptr);
    }
    return *this;
  }
  ~ImageRef() { Reset(); }

  VipsImage* get() const { return image_; }
  VipsImage* operator->() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }
  // Where an operation writes its output: `vips_x(in, out.Out(), ...)`.
  VipsImage** Out() {
    Reset();
    return &image_;
  }

 private:
  void Reset() {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = nullptr;
  }

  VipsImage* image_ = nullptr;
};

// libvips' error text so far, and empties it (the buffer is shared by all
// threads, so under load it may hold another call's words as well).
std::string TakeVipsError();

}  // namespace image::detail
