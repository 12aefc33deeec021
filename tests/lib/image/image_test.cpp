// Pictures from untrusted files: what is refused and at which step, what is
// accepted in every format, and the copies: their sizes, orientation,
// metadata (none), the Open Graph card, and calls from several threads.
#include "lib/image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/lib/image/fixtures.h"

namespace {

using image::Copy;
using image::CopyKind;
using image::Format;
namespace fx = image::fixtures;

// The suffix picks both format and saver options, as in ".png[bitdepth=16]". The bands choose the
// kind of picture: 1 is grey, 3 is colour, 4 adds transparency.
std::string Photo(int width, int height, const char* suffix = ".jpg[Q=90]", int bands = 3) {
  return fx::Save(fx::Gradient(width, height, bands), suffix);
}

// The names are those Open reports for a file read from memory. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when Format grows.
std::string LoaderFor(Format format) {
  switch (format) {
    case Format::kJpeg:
      return "jpegload_buffer";
    case Format::kPng:
      return "pngload_buffer";
    case Format::kWebp:
      return "webpload_buffer";
    case Format::kGif:
      return "gifload_buffer";
    case Format::kAvif:
      return "heifload_buffer";
  }
  return "";
}

// Lossy encoders shift colours a little, so each channel may be off by up to 40. That is still
// narrow enough to tell the test colours apart: red and blue differ by 190 in two channels, red
// and the grey of the card test by 92. The casts make the subtraction signed.
bool Near(const fx::Rgb& got, const fx::Rgb& want) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i])) > 40) return false;
  }
  return true;
}

// The JPEG with `scans` more (empty) scans before its end.
std::string ManyScans(const std::string& jpeg, int scans) {
  // The length is given because the bytes contain zeros; without it the string would end after the
  // first two.
  const std::string scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x00", 11);
  // A JPEG ends with the two-byte end-of-image marker. It is taken off here and put back after the
  // added scans, so the file is still properly closed.
  std::string more = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < scans; ++i) more += scan;
  return more + "\xFF\xD9";
}

// An HEVC picture whose file claims the AVIF brand, or nothing when this
// libheif has no HEVC encoder to make one with.
std::optional<std::string> HevcUnderAvifBrand() {
  // A failing save arrives as an exception and is taken to mean that there is no encoder. The
  // caller then leaves the case out instead of failing the test.
  try {
    std::string heic = Photo(64, 48, ".heic[compression=hevc]");
    // An HEIF file starts with a four-byte box size and "ftyp", so the major brand is at bytes 8
    // to 11. The new brand has the same length, which keeps every size and offset in the file
    // valid.
    heic.replace(8, 4, "avif");
    return heic;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Depends on the libvips the tests run with: a codec missing there shows up here by name, before
// the longer tests fail for the same reason.
TEST(Image, ReadsTheFiveFormatsHere) {
  for (Format format : {Format::kJpeg, Format::kPng, Format::kWebp, Format::kGif, Format::kAvif}) {
    EXPECT_TRUE(image::Readable(format)) << image::Extension(format);
  }
}

// Each file goes through Probe, Verify and Process, and all the steps that refuse it must give the
// same error.
TEST(Image, RefusesHostileAndForeignFiles) {
  const std::string jpeg = Photo(320, 240);
  const std::string png = Photo(320, 240, ".png");
  const std::string gif = Photo(320, 240, ".gif");
  struct Case {
    std::string name;
    std::string bytes;
    error::Error error;
    bool byHeader;  // Probe refuses it too; else only decoding finds it
  };
  // The sizes are chosen to hit different limits. 10000x6000 is 60 million pixels and 8000x7000 is
  // 56 million. The 16-bit RGBA PNG has only 36 million, but at 8 bytes each they take 288 MB; the
  // progressive JPEG has 45.5 million, with three 2-byte coefficients each, 273 MB. The last check
  // of this test accepts the same 7000x6500 when not progressive, so these two are refused for
  // memory, not for pixels. 1001x100 is just past a ratio of 10 to 1, which the 3000x300 picture
  // of a later test may still have.
  std::vector<Case> cases = {
      {"0 bytes", "", image::ErrEmpty, true},
      {"text", "Привет, это не картинка.\n", image::ErrUnsupported, true},
      {"SVG",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
       "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n",
       image::ErrUnsupported, true},
      {"HTML with a JPEG inside", "<html><body>" + jpeg, image::ErrUnsupported, true},
      {"TIFF, which libvips reads but we do not", Photo(32, 32, ".tif"), image::ErrUnsupported, true},
      {"the first bytes of a JPEG", jpeg.substr(0, 3), image::ErrDamaged, true},
      {"a JPEG cut in its data", jpeg.substr(0, jpeg.size() * 6 / 10), image::ErrDamaged, false},
      {"a PNG cut in its data", png.substr(0, png.size() / 2), image::ErrDamaged, false},
      {"a GIF cut in its data", gif.substr(0, gif.size() / 2), image::ErrDamaged, true},
      {"a JPEG whose header says 10000x6000", fx::WithJpegSize(jpeg, 10000, 6000), image::ErrTooLarge, true},
      {"a PNG whose header says 8000x7000", fx::WithPngSize(png, 8000, 7000), image::ErrTooLarge, true},
      {"a 16-bit RGBA PNG of 6000x6000 (288 MB decoded)",
       fx::WithPngSize(Photo(64, 64, ".png[bitdepth=16]", 4), 6000, 6000), image::ErrTooLarge, true},
      {"a progressive 4:4:4 JPEG whose header says 7000x6500 (273 MB of coefficients)",
       fx::WithJpegSize(Photo(64, 64, ".jpg[interlace,subsample_mode=off]"), 7000, 6500), image::ErrTooLarge,
       true},
      {"a JPEG of 150 scans", ManyScans(jpeg, 150), image::ErrDamaged, true},
      {"a JPEG whose header says 1x60000", fx::WithJpegSize(jpeg, 1, 60000), image::ErrOutOfProportion, true},
      {"a JPEG of 1001x100", Photo(1001, 100), image::ErrOutOfProportion, true},
  };
  if (auto hevc = HevcUnderAvifBrand()) {
    cases.push_back({"HEVC in a file with the AVIF brand", *hevc, image::ErrUnsupported, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probed = image::Probe(c.bytes);
    if (c.byHeader) {
      // Fatal, because the next line reads the error, which exists only when the call failed. A
      // wrongly accepted file therefore ends the whole test, and the cases after it do not run.
      ASSERT_FALSE(probed);
      EXPECT_TRUE(probed.error().Is(c.error)) << probed.error().Text();
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(probed) << probed.error().Text();
    }
    const auto verified = image::Verify(c.bytes);
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().Is(c.error)) << verified.error().Text();
    const auto copies = image::Process(c.bytes);
    ASSERT_FALSE(copies);
    EXPECT_TRUE(copies.error().Is(c.error)) << copies.error().Text();
  }
  // That size is fine for a JPEG decoded in strips.
  EXPECT_TRUE(image::Probe(fx::WithJpegSize(Photo(64, 64, ".jpg[subsample_mode=off]"), 7000, 6500)));
}

// One 640x400 picture in every accepted format. The fallback is the format for readers without
// WebP: JPEG and PNG keep their own, GIF becomes PNG, and WebP and AVIF become PNG when
// transparent and JPEG otherwise.
TEST(Image, AcceptsEveryFormatAndCopiesIt) {
  struct Case {
    const char* name;
    const char* suffix;
    int bands;
    Format format;
    Format fallback;
  };
  const Case cases[] = {
      {"JPEG", ".jpg[Q=90]", 3, Format::kJpeg, Format::kJpeg},
      {"grey JPEG", ".jpg", 1, Format::kJpeg, Format::kJpeg},
      {"PNG", ".png", 3, Format::kPng, Format::kPng},
      {"PNG with transparency", ".png", 4, Format::kPng, Format::kPng},
      {"WebP", ".webp", 3, Format::kWebp, Format::kJpeg},
      {"WebP with transparency", ".webp", 4, Format::kWebp, Format::kPng},
      {"GIF", ".gif", 3, Format::kGif, Format::kPng},
      {"AVIF", ".avif[compression=av1,effort=0]", 3, Format::kAvif, Format::kJpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Photo(640, 400, c.suffix, c.bands);
    const auto info = image::Verify(bytes);
    ASSERT_TRUE(info) << info.error().Text();
    EXPECT_EQ(info->format, c.format);
    EXPECT_EQ(info->width, 640);
    EXPECT_EQ(info->height, 400);
    EXPECT_EQ(info->alpha, c.bands == 4);
    EXPECT_EQ(image::FallbackFormat(*info), c.fallback);

    const auto copies = image::Process(bytes);
    ASSERT_TRUE(copies) << copies.error().Text();
    struct Want {
      CopyKind kind;
      Format format;
      int width, height;
    };
    // Order matters, since copies are compared by index: widths ascending, WebP before the
    // fallback at each width, the card last. 480 wide gives 480 * 400 / 640 = 300 high; the next
    // width is the picture's own 640.
    const Want wanted[] = {{CopyKind::kWidth, Format::kWebp, 480, 300},
                           {CopyKind::kWidth, c.fallback, 480, 300},
                           {CopyKind::kWidth, Format::kWebp, 640, 400},
                           {CopyKind::kWidth, c.fallback, 640, 400},
                           {CopyKind::kOpenGraph, Format::kJpeg, 1200, 630}};
    // Fatal, because the loop indexes wanted by the position in copies.
    ASSERT_EQ(copies->size(), std::size(wanted));
    for (std::size_t i = 0; i < copies->size(); ++i) {
      const Copy& copy = (*copies)[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(copy.kind, wanted[i].kind);
      EXPECT_EQ(copy.format, wanted[i].format);
      EXPECT_EQ(copy.width, wanted[i].width);
      EXPECT_EQ(copy.height, wanted[i].height);
      // The bytes are opened again, so that the format and size a Copy states are checked against
      // the file itself.
      const fx::Opened opened = fx::Open(copy.bytes);
      EXPECT_EQ(opened.loader, LoaderFor(copy.format));
      EXPECT_EQ(opened.width, copy.width);
      EXPECT_EQ(opened.height, copy.height);
      // Transparency is kept where the format has it, flattened in JPEG.
      const bool alphaKept = c.bands == 4 && copy.format != Format::kJpeg;
      // Two bands are grey with alpha, four are colour with alpha. A transparent PNG must give
      // alpha in its WebP and PNG copies but not in the card. The band count is printed because
      // the comparison itself shows only true or false.
      EXPECT_EQ(opened.bands == 2 || opened.bands == 4, alphaKept) << opened.bands;
    }
  }
}

// The steps are 480, 960 and 1600. Those not above the picture's width are used, and a picture
// narrower than 1600 also gets its own width: 1000 gives 480, 960, 1000, while 960 is not listed
// twice and 2400 stops at 1600.
TEST(Image, CopiesAreNeverWiderThanTheOriginal) {
  struct Case {
    int width, height;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {300, 200, {300}},
      {480, 100, {480}},
      {500, 400, {480, 500}},
      {960, 600, {480, 960}},
      {1000, 800, {480, 960, 1000}},
      {2400, 1600, {480, 960, 1600}},
      {200, 2000, {200}},
      {3000, 300, {480, 960, 1600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto copies = image::Process(Photo(c.width, c.height));
    ASSERT_TRUE(copies) << copies.error().Text();
    std::vector<int> widths;
    for (const Copy& copy : *copies) {
      // The card has a fixed size and may be larger than the picture, as with 300x200, so the
      // limits below do not apply to it.
      if (copy.kind == CopyKind::kOpenGraph) {
        EXPECT_EQ(copy.width, 1200);
        EXPECT_EQ(copy.height, 630);
        continue;
      }
      // Each width comes in two formats; counting the WebP copies lists it once.
      if (copy.format == Format::kWebp) widths.push_back(copy.width);
      EXPECT_LE(copy.width, c.width);
      EXPECT_LE(copy.height, c.height);
      // Proportions kept, to a pixel.
      EXPECT_NEAR(copy.height, static_cast<double>(copy.width) * c.height / c.width, 1.0);
    }
    EXPECT_EQ(widths, c.widths);
  }
}

TEST(Image, TheOpenGraphCardIsCutAroundWhatDrawsTheEye) {
  // A wide grey picture with a red block near its right edge: a crop from
  // the middle would miss the block, the card keeps it.
  constexpr fx::Rgb kGrey = {128, 128, 128};
  // Both halves get the same grey, which makes a plain background with nothing else to attract the
  // crop.
  fx::Picture picture = fx::Halves(3000, 800, kGrey, kGrey);
  for (int y = 200; y < 600; ++y) {
    for (int x = 2500; x < 2950; ++x) {
      std::copy(fx::kRed.begin(), fx::kRed.end(), picture.pixels.begin() + (y * picture.width + x) * 3);
    }
  }
  const auto copies = image::Process(fx::Save(picture, ".png"));
  ASSERT_TRUE(copies) << copies.error().Text();
  const Copy& card = copies->back();
  // The card is the last copy. At the shrunk width of 2363 a centred crop would show about 581 to
  // 1781 and end before the block. The point tested below, 983, is the middle of 806 to 1160, and
  // 315 is half the height.
  ASSERT_EQ(card.kind, CopyKind::kOpenGraph);
  EXPECT_EQ(card.format, Format::kJpeg);
  const fx::Opened opened = fx::Open(card.bytes);
  EXPECT_EQ(opened.width, 1200);
  EXPECT_EQ(opened.height, 630);
  // The picture is shrunk to 630 px high (2363 wide); the block then lies at
  // 1969-2323, which a card ending at the right edge shows at 806-1160.
  EXPECT_TRUE(Near(fx::PixelAt(card.bytes, 983, 315), fx::kRed));
}

TEST(Image, AppliesTheExifOrientation) {
  // Stored 200x100: red on the left, blue on the right.
  struct Case {
    int orientation;
    int width, height;
    fx::Rgb topLeft, bottomRight;
  };
  // Orientations 1 and 3 give the same size, so only the corner colours tell them apart; 6 and 8
  // also swap width and height.
  const Case cases[] = {
      {1, 200, 100, fx::kRed, fx::kBlue},
      {3, 200, 100, fx::kBlue, fx::kRed},  // turned half round
      {6, 100, 200, fx::kRed, fx::kBlue},  // turned a quarter clockwise: left becomes top
      {8, 100, 200, fx::kBlue, fx::kRed},  // a quarter anticlockwise: left becomes bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    fx::Metadata metadata;
    metadata.orientation = c.orientation;
    const std::string jpeg = fx::Save(fx::Halves(200, 100, fx::kRed, fx::kBlue), ".jpg[Q=95]", metadata);
    // Probe must already report the size as shown, not as stored: 100x200 for orientation 6.
    const auto info = image::Probe(jpeg);
    ASSERT_TRUE(info) << info.error().Text();
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->height, c.height);
    const auto copies = image::Process(jpeg);
    ASSERT_TRUE(copies) << copies.error().Text();
    for (const Copy& copy : *copies) {
      if (copy.kind == CopyKind::kOpenGraph) continue;
      EXPECT_EQ(copy.width, c.width);
      EXPECT_EQ(copy.height, c.height);
      // Five pixels in from the corners, far from the line where the colours meet, so that
      // compression there cannot blur the result.
      EXPECT_TRUE(Near(fx::PixelAt(copy.bytes, 5, 5), c.topLeft)) << image::Extension(copy.format);
      EXPECT_TRUE(Near(fx::PixelAt(copy.bytes, c.width - 5, c.height - 5), c.bottomRight));
    }
  }
}

TEST(Image, CopiesCarryNoMetadata) {
  // Orientation 1 means upright: the tag is present and has to go, but the pixels need no turning.
  const fx::Metadata metadata{
      .orientation = 1, .exif = fx::ExifWithGps(), .xmp = fx::XmpWithGps(), .colourProfile = true};
  const char* suffixes[] = {".jpg[Q=90]", ".png", ".webp"};
  for (const char* suffix : suffixes) {
    SCOPED_TRACE(suffix);
    // First make sure the original really carries the metadata; otherwise the checks on the copies
    // would pass with nothing removed.
    const std::string original = fx::Save(fx::Gradient(800, 600), suffix, metadata);
    // What there is to remove.
    const fx::Opened opened = fx::Open(original);
    for (const char* field : {"exif-data", "xmp-data", "icc-profile-data"}) {
      EXPECT_NE(std::find(opened.fields.begin(), opened.fields.end(), field), opened.fields.end()) << field;
    }
    for (const char* text : {"VellumCam", "SN-4242-TEST"}) {  // PNG compresses its XMP
      EXPECT_NE(original.find(text), std::string::npos) << text;
    }
    if (std::string(suffix).starts_with(".jpg")) {
      EXPECT_NE(std::find(opened.fields.begin(), opened.fields.end(), "exif-ifd3-GPSLatitude"),
                opened.fields.end());
    }

    const auto copies = image::Process(original);
    ASSERT_TRUE(copies) << copies.error().Text();
    for (const Copy& copy : *copies) {
      SCOPED_TRACE(std::string(image::Extension(copy.format)) + " " + std::to_string(copy.width));
      for (const std::string& field : fx::Open(copy.bytes).fields) {
        // The prefix also covers the single tags libvips lists, such as "exif-ifd3-GPSLatitude".
        EXPECT_FALSE(field.starts_with("exif-") || field == "xmp-data" || field == "iptc-data" ||
                     field == "icc-profile-data" || field == "orientation")
            << field;
      }
      // The raw bytes are searched as well, for remains that the loader does not list as a field.
      for (const char* text : {"Exif", "VellumCam", "SN-4242", "Vellum Tester", "xmpmeta", "GPS"}) {
        EXPECT_EQ(copy.bytes.find(text), std::string::npos) << text;
      }
    }
  }
}

TEST(Image, APolyglotIsTakenAsTheJpegItIs) {
  // A JPEG that a browser told it was HTML would run: markup in a comment
  // segment after the start of image, and more after its end.
  const std::string markup = "<!DOCTYPE html><html><script>alert(document.cookie)</script></html>";
  const std::string jpeg = Photo(640, 480);
  std::string comment = "\xFF\xFE";
  // The segment length is two bytes, high byte first, and counts itself: 67 bytes of markup give
  // 69, written as 0x00 0x45.
  comment += static_cast<char>((markup.size() + 2) >> 8);
  comment += static_cast<char>((markup.size() + 2) & 0xff);
  // The start-of-image marker has to stay first, so the comment goes in after those two bytes.
  const std::string polyglot = jpeg.substr(0, 2) + comment + markup + jpeg.substr(2) + markup;

  const auto info = image::Verify(polyglot);
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->format, Format::kJpeg);
  const auto copies = image::Process(polyglot);
  ASSERT_TRUE(copies) << copies.error().Text();
  for (const Copy& copy : *copies) {
    EXPECT_EQ(copy.bytes.find("<script"), std::string::npos);
    EXPECT_EQ(copy.bytes.find("<html"), std::string::npos);
  }
}

// Only the first frame is red, so a copy made from any other frame would show blue. The height
// must be that of one frame, not of 3000 stacked ones.
TEST(Image, AnAnimatedGifGivesItsFirstFrame) {
  const std::string gif = fx::AnimatedGif(3000);
  const auto info = image::Verify(gif);
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->format, Format::kGif);
  EXPECT_EQ(info->frames, 3000);
  EXPECT_EQ(info->width, 64);
  EXPECT_EQ(info->height, 64);
  const auto copies = image::Process(gif);
  ASSERT_TRUE(copies) << copies.error().Text();
  ASSERT_EQ(copies->size(), 3u);  // WebP and PNG at 64 px, the card
  for (const Copy& copy : *copies) {
    EXPECT_NE(copy.format, Format::kGif);
    EXPECT_TRUE(Near(fx::PixelAt(copy.bytes, copy.width / 2, copy.height / 2), fx::kRed));
  }
}

TEST(Image, ProcessesFromSeveralThreadsAtOnce) {
  const std::vector<std::string> originals = {Photo(1000, 700), Photo(600, 800, ".png"),
                                              Photo(500, 500, ".webp", 4), Photo(320, 240, ".gif")};
  // Results from one thread at a time, the reference for the parallel runs.
  std::vector<std::vector<Copy>> alone;
  for (const std::string& original : originals) {
    auto copies = image::Process(original);
    ASSERT_TRUE(copies) << copies.error().Text();
    alone.push_back(std::move(*copies));
  }
  constexpr int kRounds = 2;
  // Sized before the threads start and not resized after, so each thread touches only its own
  // element and no lock is needed.
  std::vector<std::vector<std::vector<Copy>>> together(originals.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        auto copies = image::Process(originals[i]);
        // A failed call is not reported here but leaves the list short, which the size check after
        // the join catches.
        if (copies) together[i].push_back(std::move(*copies));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < originals.size(); ++i) {
    ASSERT_EQ(together[i].size(), static_cast<std::size_t>(kRounds)) << i;
    for (const std::vector<Copy>& copies : together[i]) {
      ASSERT_EQ(copies.size(), alone[i].size());
      // Byte for byte, so this also requires that encoding the same picture twice gives the same
      // file.
      for (std::size_t k = 0; k < copies.size(); ++k)
        EXPECT_EQ(copies[k].bytes, alone[i][k].bytes) << i << " " << k;
    }
  }
}

}  // namespace
