/*
 * Makes pictures, metadata blocks and whole image files in memory, and reads encoded images back
 * through libvips. Pixels from Gradient or Halves go to Save, which attaches the metadata asked
 * for and returns the encoded bytes. The EXIF block and the animated GIF are put together byte by
 * byte, and two helpers rewrite the size declared in a finished JPEG or PNG without touching its
 * pixel data. Open and PixelAt report what a file holds. The functions that use libvips call Start
 * first, and failures surface as std::runtime_error.
 */
#include "tests/lib/image/fixtures.h"

#include <vips/vips.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "lib/image/image.h"

namespace image::fixtures {
namespace {

// libvips is started by the library itself, with its settings.
void Start() {
  if (!image::Readable(Format::kJpeg)) throw std::runtime_error("libvips reads no JPEG here");
}

// Never returns, so callers need no path after it, but they must release their images first. The
// text is copied before the buffer is cleared, and clearing keeps it out of the next failure's
// message.
void Fail(const std::string& what) {
  std::string text = what + ": " + vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(text);
}

// Hashes the coordinates, so the same pixel gets the same value on every run. Unsigned arithmetic
// wraps round by definition, and the mask leaves 0 to 15.
unsigned char Noise(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<unsigned char>(h & 0x0f);
}

// Low byte first, as both TIFF in its "II" form and GIF need: 0x0302 becomes 02 03.
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xffff));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
// One little-endian TIFF directory entry.
void Entry(std::string& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value) {
  // The four fields make 2 + 2 + 4 + 4 = 12 bytes, which the offsets in ExifWithGps count on. The
  // value is the data itself when that fits into four bytes, otherwise its offset from the start
  // of the TIFF header.
  Put16(out, tag);
  Put16(out, type);
  Put32(out, count);
  Put32(out, value);
}
void Rationals(std::string& out, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) {
  for (auto [numerator, denominator] : values) {
    Put32(out, numerator);
    Put32(out, denominator);
  }
}

// GIF's LZW without compression: a clear code before every second index
// keeps the code width at 3 bits (2-bit indices).
std::string UncompressedLzw(const std::string& indices) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  // Packs 3-bit codes from the lowest bit up and writes each full byte. The codes 4, 1, 1 give 4 +
  // 8 + 64 = 0x4C, with one bit left over for the next byte.
  const auto code = [&](std::uint32_t c) {
    bits |= c << count;
    count += 3;
    while (count >= 8) {
      bytes += static_cast<char>(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // Codes 0 to 3 are the colour indices themselves, 4 clears the table and 5 ends the data, so
    // an index must not exceed 3.
    if (i % 2 == 0) code(4);
    code(static_cast<unsigned char>(indices[i]));
  }
  code(5);
  if (count > 0) bytes += static_cast<char>(bits & 0xff);
  std::string blocks(1, '\x02');  // the minimum code size
  // A block's length is a single byte, hence at most 255. A 64 by 64 frame takes 2048 clears, 4096
  // indices and the end code: 6145 codes or 2305 bytes, which is nine full blocks and one of 10.
  // The empty block added last ends the list.
  for (std::size_t at = 0; at < bytes.size(); at += 255) {
    const std::string block = bytes.substr(at, 255);
    blocks += static_cast<char>(block.size());
    blocks += block;
  }
  blocks += '\0';
  return blocks;
}

void GifFrame(std::string& gif, int x, int y, int width, int height, char index) {
  gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 0.1 s, no transparency
  gif += '\x2C';
  Put16(gif, static_cast<std::uint16_t>(x));
  Put16(gif, static_cast<std::uint16_t>(y));
  Put16(gif, static_cast<std::uint16_t>(width));
  Put16(gif, static_cast<std::uint16_t>(height));
  // No colour table of its own, so the index refers to the file's global table.
  gif += '\0';
  gif += UncompressedLzw(std::string(static_cast<std::size_t>(width * height), index));
}

}  // namespace

Picture Gradient(int width, int height, int bands) {
  Picture picture{width, height, bands, {}};
  picture.pixels.reserve(static_cast<std::size_t>(width) * height * bands);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char noise = Noise(x, y);
      // The slope reaches at most 199 and the noise 15, so a sample stays within 214 and never
      // wraps. The fourth sample is alpha: opaque on the left half, partly transparent on the
      // right.
      const unsigned char samples[4] = {static_cast<unsigned char>(x * 200 / width + noise),
                                        static_cast<unsigned char>(y * 200 / height + noise),
                                        static_cast<unsigned char>((x + y) * 200 / (width + height) + noise),
                                        static_cast<unsigned char>(x < width / 2 ? 255 : 96)};
      // Two bands mean grey and alpha, so the second one takes the alpha sample instead of the
      // green one. There are samples for four bands at most.
      for (int b = 0; b < bands; ++b) picture.pixels.push_back(samples[bands == 2 && b == 1 ? 3 : b]);
    }
  }
  return picture;
}

Picture Halves(int width, int height, Rgb left, Rgb right) {
  Picture picture{width, height, 3, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With an odd width the middle column goes to the right: at width 5, columns 0 and 1 are
      // left.
      const Rgb& colour = x < width / 2 ? left : right;
      picture.pixels.insert(picture.pixels.end(), colour.begin(), colour.end());
    }
  }
  return picture;
}

std::string Save(const Picture& picture, const char* suffix, const Metadata& metadata) {
  Start();
  VipsImage* image =
      vips_image_new_from_memory_copy(picture.pixels.data(), picture.pixels.size(), picture.width,
                                      picture.height, picture.bands, VIPS_FORMAT_UCHAR);
  if (image == nullptr) Fail("new_from_memory");
  // An orientation of 0 stands for no tag at all, as empty EXIF or XMP does below.
  if (metadata.orientation != 0) vips_image_set_int(image, VIPS_META_ORIENTATION, metadata.orientation);
  if (!metadata.exif.empty())
    vips_image_set_blob_copy(image, VIPS_META_EXIF_NAME, metadata.exif.data(), metadata.exif.size());
  if (!metadata.xmp.empty())
    vips_image_set_blob_copy(image, VIPS_META_XMP_NAME, metadata.xmp.data(), metadata.xmp.size());
  // The same image unless the profile step makes a new one, which is why it is released separately
  // only if the two differ.
  VipsImage* saved = image;
  if (metadata.colourProfile) {
    // Tags the pixels as sRGB with libvips' own profile.
    if (vips_icc_transform(image, &saved, "srgb", "input_profile", "srgb", nullptr) != 0) {
      g_object_unref(image);
      Fail("icc");
    }
  }
  void* buffer = nullptr;
  std::size_t size = 0;
  // The result is kept until both images are released, because Fail throws.
  const int failed = vips_image_write_to_buffer(saved, suffix, &buffer, &size, nullptr);
  if (saved != image) g_object_unref(saved);
  g_object_unref(image);
  if (failed != 0) Fail(std::string("save ") + suffix);
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

std::string ExifWithGps() {
  // IFD0 at 8: Make, the Exif IFD and the GPS IFD; values after each IFD.
  std::string tiff = "II*";
  tiff += '\0';
  Put32(tiff, 8);
  const std::string make("VellumCam\0", 10), serial("SN-4242-TEST\0", 13);
  // Offsets count from the TIFF header, not from the "Exif" prefix. They come to 50 for the make,
  // 60 for the Exif IFD, 78 for the serial, 92 for the GPS IFD, 158 for the latitude and 182 for
  // the longitude. The parts below must be written in this order and at these sizes.
  const std::uint32_t makeAt = 8 + 2 + 3 * 12 + 4, exifAt = makeAt + 10, serialAt = exifAt + 2 + 12 + 4,
                      gpsAt = serialAt + 14, latitudeAt = gpsAt + 2 + 5 * 12 + 4,
                      longitudeAt = latitudeAt + 24;
  Put16(tiff, 3);
  Entry(tiff, 0x010F, 2, static_cast<std::uint32_t>(make.size()), makeAt);
  Entry(tiff, 0x8769, 4, 1, exifAt);
  Entry(tiff, 0x8825, 4, 1, gpsAt);
  Put32(tiff, 0);
  tiff += make;
  Put16(tiff, 1);
  Entry(tiff, 0xA431, 2, static_cast<std::uint32_t>(serial.size()), serialAt);  // BodySerialNumber
  Put32(tiff, 0);
  tiff += serial;
  tiff += '\0';  // even offsets
  Put16(tiff, 5);
  Entry(tiff, 0x0000, 1, 4, 0x00000302);   // GPSVersionID 2.3.0.0
  // The letter fits into the value field, and the zero byte after it ends the two-character
  // string.
  Entry(tiff, 0x0001, 2, 2, 'N');          // GPSLatitudeRef
  Entry(tiff, 0x0002, 5, 3, latitudeAt);   // GPSLatitude
  Entry(tiff, 0x0003, 2, 2, 'E');          // GPSLongitudeRef
  Entry(tiff, 0x0004, 5, 3, longitudeAt);  // GPSLongitude
  Put32(tiff, 0);
  // Degrees, minutes and seconds, the last as 2112/100 = 21.12. Three pairs of 8 bytes fill the 24
  // reserved before the longitude.
  Rationals(tiff, {{55, 1}, {45, 1}, {2112, 100}});
  Rationals(tiff, {{37, 1}, {37, 1}, {1234, 100}});
  return std::string("Exif\0\0", 6) + tiff;
}

std::string XmpWithGps() {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:GPSLatitude=\"55,45.35N\" "
         "exif:GPSLongitude=\"37,37.2E\"><dc:creator><rdf:Seq><rdf:li>Vellum Tester</rdf:li></rdf:Seq>"
         "</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

std::string AnimatedGif(int frames) {
  std::string gif = "GIF89a";
  Put16(gif, 64);
  Put16(gif, 64);
  gif += std::string("\x91\x00\x00", 3);                                       // a global table of 4 colours
  gif += std::string("\xDC\x1E\x1E\x1E\x1E\xDC\x00\x00\x00\xFF\xFF\xFF", 12);  // red, blue, black, white
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);       // loop for ever
  // The first frame fills the canvas and later ones paint only an 8 by 8 square in its middle, so
  // a later frame looks right only when drawn over the earlier ones. A count below 1 still gives
  // this one frame.
  GifFrame(gif, 0, 0, 64, 64, 0);
  for (int i = 1; i < frames; ++i) GifFrame(gif, 28, 28, 8, 8, 1);
  gif += '\x3B';
  return gif;
}

std::string WithJpegSize(std::string jpeg, int width, int height) {
  // Starts behind the two-byte start marker and goes from segment to segment. A segment's length
  // includes its own two bytes but not the marker, so a length of 16 means a step of 18.
  std::size_t at = 2;
  while (at + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                               static_cast<unsigned char>(jpeg[at + 3]);
    // Frame headers use C0 to CF, except C4, C8 and CC, which mean other things.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Height comes before width, each as two bytes with the high one first, so neither can
      // exceed 65535.
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height & 0xff);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width & 0xff);
      return jpeg;
    }
    at += 2 + length;
  }
  throw std::runtime_error("no frame header in the JPEG");
}

std::string WithPngSize(std::string png, int width, int height) {
  if (png.substr(12, 4) != "IHDR") throw std::runtime_error("no IHDR first");
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
  }
  // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
  // right behind them at 29. Without a new one, readers would find the header damaged.
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

Opened Open(std::string_view bytes) {
  Start();
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) Fail("open");
  Opened opened;
  const char* loader = nullptr;
  // The name belongs to the image, so it is copied before the image is released. A missing one
  // leaves the field as it was.
  if (vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0) opened.loader = loader;
  opened.width = image->Xsize;
  opened.height = image->Ysize;
  opened.bands = image->Bands;
  gchar** fields = vips_image_get_fields(image);
  for (gchar** field = fields; *field != nullptr; ++field) opened.fields.emplace_back(*field);
  g_strfreev(fields);
  g_object_unref(image);
  return opened;
}

Rgb PixelAt(std::string_view bytes, int x, int y) {
  Start();
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) Fail("open");
  double* samples = nullptr;
  int count = 0;
  const int failed = vips_getpoint(image, &samples, &count, x, y, nullptr);
  g_object_unref(image);
  if (failed != 0) Fail("getpoint");
  Rgb rgb{};
  // An image with one or two bands is grey, so its first sample serves for all three colours.
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(samples[count >= 3 ? i : 0]);
  g_free(samples);
  return rgb;
}

}  // namespace image::fixtures
