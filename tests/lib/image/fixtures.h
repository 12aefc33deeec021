#pragma once

// Pictures for the tests, made here with libvips (or byte by byte where
// libvips would not write such a file), and a look inside what comes back.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace image::fixtures {

using Rgb = std::array<unsigned char, 3>;
inline constexpr Rgb kRed = {220, 30, 30};
inline constexpr Rgb kBlue = {30, 30, 220};

// Pixels, `bands` samples each (1, 3 or 4), rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  int bands = 3;
  std::vector<unsigned char> pixels;
};

// Gradients with noise, so that encoders have something to do.
Picture Gradient(int width, int height, int bands = 3);
// The left half one colour, the right half the other.
Picture Halves(int width, int height, Rgb left, Rgb right);

// What a saved file carries besides its pixels.
struct Metadata {
  int orientation = 0;  // EXIF orientation, 0: none
  std::string exif;     // an "Exif\0\0" block
  std::string xmp;
  bool colourProfile = false;  // an sRGB profile embedded
};

// Saved through libvips' saver for `suffix` with its options (".jpg[Q=90]").
std::string Save(const Picture& picture, const char* suffix, const Metadata& metadata = {});

// EXIF naming a camera ("VellumCam", serial "SN-4242-TEST") and a GPS position.
std::string ExifWithGps();
// An XMP packet with a GPS position and a creator.
std::string XmpWithGps();

// A GIF of 64x64 whose first frame is red and every later one blue.
std::string AnimatedGif(int frames);

// The same file with the size in its header replaced (JPEG SOF, PNG IHDR).
std::string WithJpegSize(std::string jpeg, int width, int height);
std::string WithPngSize(std::string png, int width, int height);

// A file opened with libvips.
struct Opened {
  std::string loader;  // "jpegload", ...
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<std::string> fields;  // metadata names
};
Opened Open(std::string_view bytes);
// The colour at a point (the first three samples; grey repeated).
Rgb PixelAt(std::string_view bytes, int x, int y);

}  // namespace image::fixtures
