/*
 * Drops the EXIF, XMP and ICC chunks of a WebP file held in memory and copies the other chunks.
 * WithoutWebpMetadata checks the RIFF header, walks the chunks, clears the matching VP8X flags and
 * finally rewrites the RIFF size. Lengths that do not fit the input give nullopt, not a partial
 * file.
 */
#include "lib/image/detail/webp_metadata.h"

#include <cstddef>
#include <cstdint>

namespace image::detail {
namespace {

constexpr unsigned char kIccFlag = 0x20, kExifFlag = 0x08, kXmpFlag = 0x04;

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

void PutLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

}  // namespace

std::optional<std::string> WithoutWebpMetadata(std::string_view webp) {
  if (webp.size() < 12 || !webp.starts_with("RIFF") || webp.substr(8, 4) != "WEBP") return std::nullopt;
  // The RIFF size leaves out the first 8 bytes; trailing bytes after the container make the two
  // differ and are refused.
  if (LittleEndian32(webp, 4) != webp.size() - 8) return std::nullopt;
  std::string kept(webp.substr(0, 12));
  std::size_t at = 12;
  while (at < webp.size()) {
    if (webp.size() - at < 8) return std::nullopt;
    const std::string_view fourcc = webp.substr(at, 4);
    const std::size_t size = LittleEndian32(webp, at + 4);
    // A payload of 5 bytes takes 8 + 5 + 1 = 14.
    const std::size_t whole = 8 + size + (size & 1);  // chunks are padded to even sizes
    if (whole > webp.size() - at) return std::nullopt;
    if (fourcc != "EXIF" && fourcc != "XMP " && fourcc != "ICCP") {
      const std::size_t start = kept.size();
      kept.append(webp.substr(at, whole));
      // The flags are the first payload byte, right after the 8-byte chunk header.
      if (fourcc == "VP8X" && size >= 1) {
        kept[start + 8] = static_cast<char>(static_cast<unsigned char>(kept[start + 8]) &
                                            ~(kIccFlag | kExifFlag | kXmpFlag));
      }
    }
    at += whole;
  }
  PutLittleEndian32(kept, 4, static_cast<std::uint32_t>(kept.size() - 8));
  return kept;
}

}  // namespace image::detail
