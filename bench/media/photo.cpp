/*
 * Paints a made-up landscape as floating-point RGB, adds noise to each pixel and has libvips
 * encode the result as JPEG. The variation comes from one integer hash of coordinates and fixed
 * seeds, which places the shapes, fills the noise lattice and gives the grain, so changing a
 * constant or a seed changes the output bytes. libvips has to be started before the call, and a
 * failure in it is thrown as a runtime_error.
 */
#include "bench/media/photo.h"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bench_media {
namespace {

// Unsigned overflow is part of the mixing and simply wraps. The shifts carry high bits down, which
// matters because callers take the low bits or a remainder.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// Smooth noise in [0, 1] with features `period` pixels apart.
float ValueNoise(int x, int y, int period, std::uint32_t seed) {
  // Splits a coordinate into a lattice cell and the place within it: x = 130 with period 120 is
  // cell 1, fraction 10/120. Coordinates must not be negative.
  const int cx = x / period, cy = y / period;
  const float fx = static_cast<float>(x % period) / period, fy = static_cast<float>(y % period) / period;
  const auto corner = [&](int dx, int dy) {
    return static_cast<float>(
               Hash(static_cast<std::uint32_t>(cx + dx), static_cast<std::uint32_t>(cy + dy), seed) &
               0xffff) /
           65535.0f;
  };
  // Eases the fraction so that the slope is zero at cell borders and neighbouring cells join
  // without a crease: 0.25 becomes 0.15625, 0.5 stays 0.5.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
  const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

}  // namespace

std::string Photo(int width, int height) {
  // The scene: sky above a horizon, ground below, and sharp-edged shapes
  // (discs and blocks, as of buildings and trees) in flat colours.
  std::vector<std::array<float, 3>> scene(static_cast<std::size_t>(width) * height);
  const int horizon = height * 11 / 20;
  for (int y = 0; y < height; ++y) {
    const float t = static_cast<float>(y) / height;
    const std::array<float, 3> colour = y < horizon
                                            ? std::array<float, 3>{110 + 60 * t, 150 + 50 * t, 215 - 20 * t}
                                            : std::array<float, 3>{95 - 30 * t, 110 - 40 * t, 60 - 20 * t};
    std::fill_n(scene.begin() + static_cast<std::ptrdiff_t>(y) * width, width, colour);
  }
  constexpr std::uint32_t kShapes = 80;
  for (std::uint32_t i = 0; i < kShapes; ++i) {
    // From 40 to 39 + width / 6, so 40 to 705 at width 4000; the remainder needs a width of at
    // least 6.
    const int size = 40 + static_cast<int>(Hash(i, 1, 99) % static_cast<std::uint32_t>(width / 6));
    const int left = static_cast<int>(Hash(i, 2, 99) % static_cast<std::uint32_t>(width));
    // The lower edge, top + size, lands between the horizon and the last row, so each shape stands
    // on the ground. A tall shape can get a negative top, hence the clipping below.
    const int top =
        horizon - size + static_cast<int>(Hash(i, 3, 99) % static_cast<std::uint32_t>(height - horizon));
    const bool disc = Hash(i, 4, 99) % 2 == 0;
    const std::array<float, 3> colour = {static_cast<float>(Hash(i, 5, 99) % 200 + 20),
                                         static_cast<float>(Hash(i, 6, 99) % 200 + 20),
                                         static_cast<float>(Hash(i, 7, 99) % 200 + 20)};
    for (int y = std::max(0, top); y < std::min(height, top + size); ++y) {
      for (int x = std::max(0, left); x < std::min(width, left + size); ++x) {
        const int dx = x - left - size / 2, dy = y - top - size / 2;
        if (!disc || dx * dx + dy * dy <= size * size / 4)
          scene[static_cast<std::size_t>(y) * width + x] = colour;
      }
    }
  }
  // Light and texture: noise in brightness at several scales, weaker in
  // colour, and the grain.
  struct Octave {
    int period;
    float amplitude;
  };
  // Noise is centred on zero, so an octave moves the light by at most half its amplitude: 25
  // levels for the first, 58 for all five together.
  constexpr std::array<Octave, 5> kOctaves = {{{500, 50}, {120, 30}, {30, 18}, {8, 10}, {3, 8}}};
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float light = 0;
      for (const Octave& octave : kOctaves) {
        light += (ValueNoise(x, y, octave.period, static_cast<std::uint32_t>(octave.period)) - 0.5f) *
                 octave.amplitude;
      }
      const std::array<float, 3>& colour = scene[static_cast<std::size_t>(y) * width + x];
      for (std::uint32_t channel = 0; channel < 3; ++channel) {
        const float tint = (ValueNoise(x, y, 90, 1000 + channel) - 0.5f) * 16;
        const float grain =
            static_cast<float>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), channel) %
                               13) -
            6;
        pixels[at++] =
            static_cast<unsigned char>(std::clamp(colour[channel] + light + tint + grain, 0.0f, 255.0f));
      }
    }
  }
  // libvips uses the pixels in place without a copy, so the vector must outlive the image.
  VipsImage* image =
      vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  if (image == nullptr) throw std::runtime_error(vips_error_buffer());
  void* buffer = nullptr;
  std::size_t size = 0;
  const int failed = vips_jpegsave_buffer(image, &buffer, &size, "Q", 90, nullptr);
  // Released before the check, so a failed save does not leak it.
  g_object_unref(image);
  if (failed != 0) throw std::runtime_error(vips_error_buffer());
  std::string jpeg(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return jpeg;
}

}  // namespace bench_media
