#include "platform/imageio/CGImageSource.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/NSErrorCodes.h"
#include "platform/imageio/codecs/HEIFLibrary.h"
#include "platform/testing/TestFiles.h"
#include "tests/platform/imageio/ImageTestSupport.h"

namespace platform {
namespace {

using imagetest::corners;
using imagetest::fixture;
using imagetest::fixtureURL;
using imagetest::TemporaryDirectory;
using testing::TestFiles;

// Builds the dictionary the thumbnail and image calls take. An empty list gives an empty
// dictionary, and a repeated key keeps its last value.
Value options(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  ValueDictionary dictionary;
  for (const auto& [key, value] : entries)
    dictionary[Value(key)] = value;
  return Value(std::move(dictionary));
}

const Value kTrue = Value::boolean(true);

struct FormatCase {
  const char* file;
  const char* type;
  // Counts the frames, so the animated GIF has two.
  size_t count;
  int64_t width;
  int64_t height;
  int64_t orientation;      // 0: the file states none
  // The letters run top left, top right, bottom left, bottom right.
  const char* uprightCorners;  // of the default thumbnail, turned upright
};

// Yellow in a corner marks an embedded thumbnail; white, the full picture.
TEST(CGImageSourceTest, ReadsEachFormatAndTurnsItsThumbnailUpright) {
  // Orientation 6 turns the stored picture a quarter clockwise: the bottom left corner moves to
  // the top left and the top left to the top right, so RGBY becomes BRYG. Orientation 8 turns it
  // the other way, so RGBW becomes GWRB.
  const FormatCase cases[] = {
      {"exif-thumbnail-orientation6.jpg", "public.jpeg", 1, 320, 240, 6, "BRYG"},
      {"quadrants-cmyk.jpg", "public.jpeg", 1, 64, 48, 0, "RGBW"},
      {"quadrants-interlaced.png", "public.png", 1, 64, 48, 0, "RGBW"},
      {"quadrants-orientation8.tif", "public.tiff", 1, 96, 72, 8, "GWRB"},
      {"quadrants.webp", "org.webmproject.webp", 1, 80, 60, 0, "RGBW"},
      {"two-frames.gif", "com.compuserve.gif", 2, 40, 30, 0, "RGBW"},
      // The encoder copied EXIF orientation 6 but no rotation box: it stands as stored.
      {"quadrants-exif6.heic", "public.heic", 1, 320, 240, 0, "RGBW"},
      {"raw-orientation6.dng", "com.adobe.raw-image", 1, 256, 192, 6, "BRWG"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    const CGImageSourceRef source = CGImageSourceCreateWithURL(fixtureURL(c.file));
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), c.type);
    EXPECT_EQ(CGImageSourceGetCount(source), c.count);
    const Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
    // Width and height describe the picture as stored: the JPEG with orientation 6 still reports
    // 320 × 240, and turning it is left to the caller or to the transform option.
    EXPECT_EQ(properties[Value(kCGImagePropertyPixelWidth)], Value::integer(c.width));
    EXPECT_EQ(properties[Value(kCGImagePropertyPixelHeight)], Value::integer(c.height));
    // A missing orientation must read as null, not as the default 1.
    EXPECT_EQ(properties[Value(kCGImagePropertyOrientation)],
              c.orientation ? Value::integer(c.orientation) : Value());
    // With this pair of options an embedded thumbnail is used where the file has one, and the
    // picture itself stands in where it has none, so one call serves all the formats.
    const CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, kTrue},
                 {kCGImageSourceCreateThumbnailWithTransform, kTrue}}));
    EXPECT_EQ(corners(thumbnail), c.uprightCorners);
  }
}

TEST(CGImageSourceTest, FormatComesFromContentNotName) {
  TemporaryDirectory folder;
  // The name claims JPEG while the bytes are WebP; going by the extension would give the wrong
  // type.
  std::filesystem::copy_file(fixture("quadrants.webp"), folder.path("photo.jpg"));
  const CGImageSourceRef source = CGImageSourceCreateWithURL(folder.url("photo.jpg"));
  EXPECT_EQ(CGImageSourceGetType(source), "org.webmproject.webp");
  EXPECT_EQ(CGImageSourceGetCount(source), 1u);
}

TEST(CGImageSourceTest, PropertiesCarryExifAndTIFFDictionaries) {
  const Value jpeg = CGImageSourceCopyPropertiesAtIndex(
      CGImageSourceCreateWithURL(fixtureURL("exif-thumbnail-orientation6.jpg")), 0);
  const Value& exif = jpeg[Value(kCGImagePropertyExifDictionary)];
  // The two times differ by one second, so mixing up the two tags would fail here.
  EXPECT_EQ(exif[Value(kCGImagePropertyExifDateTimeOriginal)], Value("2019:05:01 10:22:33"));
  EXPECT_EQ(exif[Value(kCGImagePropertyExifDateTimeDigitized)], Value("2019:05:01 10:22:34"));
  const Value& tiff = jpeg[Value(kCGImagePropertyTIFFDictionary)];
  EXPECT_EQ(tiff[Value("Make")], Value("LumetraTest"));
  // The TIFF dictionary carries the orientation as well, as a number like the top-level property.
  EXPECT_EQ(tiff[Value("Orientation")], Value::integer(6));

  const Value raw = CGImageSourceCopyPropertiesAtIndex(
      CGImageSourceCreateWithURL(fixtureURL("raw-orientation6.dng")), 0);
  EXPECT_EQ(raw[Value(kCGImagePropertyExifDictionary)][Value("DateTimeDigitized")],
            Value("2023:05:01 10:20:31"));
  // EXIF stores the exposure time as a fraction; it has to arrive as the real number 1/125, or
  // 0.008.
  EXPECT_EQ(raw[Value(kCGImagePropertyExifDictionary)][Value("ExposureTime")],
            Value::real(1.0 / 125));

  const Value heic = CGImageSourceCopyPropertiesAtIndex(
      CGImageSourceCreateWithURL(fixtureURL("quadrants-exif6.heic")), 0);
  EXPECT_EQ(heic[Value(kCGImagePropertyExifDictionary)][Value("DateTimeDigitized")],
            Value("2019:05:01 10:22:34"));

  const Value png = CGImageSourceCopyPropertiesAtIndex(
      CGImageSourceCreateWithURL(fixtureURL("alpha.png")), 0);
  // A picture without EXIF gives null for the dictionary, not an empty one.
  EXPECT_TRUE(png[Value(kCGImagePropertyExifDictionary)].isNull());
  EXPECT_EQ(png[Value(kCGImagePropertyPixelWidth)], Value::integer(64));
}

// The expected size is 0 × 0 where no thumbnail should come back.
struct ThumbnailCase {
  const char* file;
  Value options;
  size_t width;
  size_t height;
  const char* corners;  // empty: no thumbnail
};

TEST(CGImageSourceTest, ThumbnailOptionsChooseTheSourceAndSize) {
  const Value ifAbsent = kTrue;
  // The maximum applies to the longer side and the other follows in proportion. With 100, the
  // embedded 160 × 120 gives 120 × 100 / 160 = 75, and the full 320 × 240 gives 240 × 100 / 320 =
  // 75. The sizes are the same, so the last corner, Y or W, is what shows which source was used.
  // No case asks for the transform, so the corners stay in stored order. The maximum may be an
  // integer or a real.
  const ThumbnailCase cases[] = {
      // The embedded thumbnail whenever there is one and "always" is not set.
      {"exif-thumbnail-orientation6.jpg", options({}), 160, 120, "RGBY"},
      {"exif-thumbnail-orientation6.jpg",
       options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, ifAbsent},
                {kCGImageSourceThumbnailMaxPixelSize, Value::integer(100)}}),
       100, 75, "RGBY"},
      // Never enlarged.
      {"exif-thumbnail-orientation6.jpg",
       options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, ifAbsent},
                {kCGImageSourceThumbnailMaxPixelSize, Value::integer(900)}}),
       160, 120, "RGBY"},
      {"exif-thumbnail-orientation6.jpg",
       options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
                {kCGImageSourceThumbnailMaxPixelSize, Value::real(100.0)}}),
       100, 75, "RGBW"},
      {"exif-thumbnail-orientation6.jpg",
       options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue}}), 320, 240, "RGBW"},
      {"raw-orientation6.dng", options({{kCGImageSourceThumbnailMaxPixelSize, Value::integer(64)}}),
       64, 48, "RGBW"},
      // A HEIF picture at half size or less is made from its chroma resolution.
      {"quadrants-exif6.heic",
       options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
                {kCGImageSourceThumbnailMaxPixelSize, Value::integer(100)}}),
       100, 75, "RGBW"},
      // Nothing embedded: made from the image only when asked to.
      {"quadrants.webp", options({}), 0, 0, ""},
      {"quadrants.webp", options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, ifAbsent}}), 80,
       60, "RGBW"},
      {"quadrants.webp",
       options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, ifAbsent},
                {kCGImageSourceThumbnailMaxPixelSize, Value::integer(40)}}),
       40, 30, "RGBW"},
  };
  for (const ThumbnailCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.options.description());
    const CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(
        CGImageSourceCreateWithURL(fixtureURL(c.file)), 0, c.options);
    // In the case without a thumbnail the image is null, and both getters must then return 0 while
    // the corners read as an empty string.
    EXPECT_EQ(CGImageGetWidth(thumbnail), c.width);
    EXPECT_EQ(CGImageGetHeight(thumbnail), c.height);
    EXPECT_EQ(corners(thumbnail), c.corners);
  }
}

TEST(CGImageSourceTest, AlphaIsKeptPremultiplied) {
  const CGImageRef image =
      CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithURL(fixtureURL("alpha.png")), 0);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixelFormat(), CGImage::PixelFormat::RGBA8Premultiplied);
  const auto pixels = image->data();
  // Rows follow one another without padding, four bytes to a pixel: in a 64-pixel-wide picture
  // (63, 47) starts at (47 × 64 + 63) × 4 = 12284.
  const auto pixel = [&](size_t x, size_t y) {
    const uint8_t* p = pixels.data() + (y * image->width() + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Premultiplied by an alpha of 0, the colour has to be zero too, whatever the file stored there.
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(63, 47), (std::vector<int>{255, 0, 0, 255}));
}

TEST(CGImageSourceTest, FullImageReadsOnlyTheHeaderUntilItsPixelsAreNeeded) {
  TemporaryDirectory folder;
  const std::string path = folder.path("copy.jpg");
  std::filesystem::copy_file(fixture("exif-thumbnail-orientation6.jpg"), path);
  // The test works on a copy because it deletes the file later on.
  const CGImageSourceRef source = CGImageSourceCreateWithURL(folder.url("copy.jpg"));
  const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
  ASSERT_TRUE(image);
  // While caching, a second request returns the same image; with caching turned off it returns a
  // different one.
  EXPECT_EQ(image, CGImageSourceCreateImageAtIndex(source, 0)) << "kept while caching";
  EXPECT_NE(image, CGImageSourceCreateImageAtIndex(
                       source, 0, options({{kCGImageSourceShouldCache, Value::boolean(false)}})));
  // The order matters: the file goes after the image was made but before its pixels are first
  // asked for. Had the image been decoded at creation, its data would still be there.
  std::filesystem::remove(path);
  // The size is known from the header; the pixels were never decoded, and now cannot be.
  EXPECT_EQ(image->width(), 320u);
  EXPECT_EQ(image->height(), 240u);
  EXPECT_TRUE(image->data().empty());

  const CGImageRef stored = CGImageSourceCreateImageAtIndex(
      CGImageSourceCreateWithURL(fixtureURL("exif-thumbnail-orientation6.jpg")), 0);
  // Three bytes to a pixel and no row padding: 320 × 240 × 3 = 230400 bytes.
  EXPECT_EQ(stored->data().size(), 320u * 240u * 3u);
  EXPECT_EQ(corners(stored), "RGBW") << "as stored, not turned";
}

TEST(CGImageSourceTest, DevelopsRAWWhenAskedForTheFullImage) {
  // Asking for the image "always" passes over the embedded preview, so the sensor data has to be
  // developed.
  const CGImageRef developed = CGImageSourceCreateThumbnailAtIndex(
      CGImageSourceCreateWithURL(fixtureURL("raw-orientation6.dng")), 0,
      options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
               {kCGImageSourceCreateThumbnailWithTransform, kTrue}}));
  ASSERT_TRUE(developed);
  // Orientation 6 swaps the sides: 256 × 192 as stored becomes 192 × 256, and RGBW becomes BRWG.
  EXPECT_EQ(developed->width(), 192u);
  EXPECT_EQ(developed->height(), 256u);
  EXPECT_EQ(corners(developed), "BRWG");
}

// Its sensor data claims 12000 x 8000 pixels in a file of 100 kB: the preview is shown, but the
// picture it claims is never developed.
TEST(CGImageSourceTest, RAWClaimingMoreSensorDataThanItHoldsIsNotDeveloped) {
  // The claim is 96 million pixels, while 100 kB hold about 0.8 million bits: less than a
  // hundredth of a bit for each pixel.
  const CGImageSourceRef source = CGImageSourceCreateWithURL(fixtureURL("raw-claims-12000x8000.dng"));
  EXPECT_EQ(CGImageGetWidth(CGImageSourceCreateThumbnailAtIndex(
                source, 0, options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, kTrue}}))),
            128u);
  // A small maximum size does not help, since the sensor data would have to be read before it
  // could be scaled down.
  EXPECT_FALSE(CGImageSourceCreateThumbnailAtIndex(
      source, 0, options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
                          {kCGImageSourceThumbnailMaxPixelSize, Value::integer(256)}})));
  // The header reads, so the image exists; the refusal shows once its data is asked for.
  const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->data().empty());
}

// Neither the embedded thumbnail nor one made from the image, at full or a small size.
void expectNoThumbnail(const CGImageSourceRef& source) {
  // The first set of options tries the embedded thumbnail and then falls back to the image, so
  // null means that both failed. The second goes straight to the image at a reduced size, which
  // may take a different decoding path. A failed check does not end the loop, so both are tried.
  for (const Value& thumbnailOptions :
       {options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, kTrue}}),
        options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
                 {kCGImageSourceThumbnailMaxPixelSize, Value::integer(64)}})}) {
    EXPECT_FALSE(CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions));
  }
}

struct HostileCase {
  std::string file;
  // Zero means that the file was not accepted as a picture, although its source still opened.
  size_t count;
  bool imageOpens;  // a header that reads: the image exists, its pixels do not
};

// Broken, truncated and lying files end in "no thumbnail" and "no image", never in a crash or in
// memory spent on what they merely claim.
TEST(CGImageSourceTest, HostileFilesGiveNoThumbnailAndNoImage) {
  // Declared before the cases that write into it, and it has to outlive the loop, because its
  // destructor deletes the files.
  TemporaryDirectory folder;
  // The WebP fixture, cut in half below for truncated.webp.
  const std::string jpeg = TestFiles::read(fixture("quadrants.webp"));
  ASSERT_TRUE(imagetest::writeJPEG(imagetest::quadrants(256, 192), folder.url("whole.jpg")));
  // Two thirds of this JPEG are kept below: enough for the header, so the picture counts as one,
  // but too little to decode it whole.
  const std::string whole = TestFiles::read(folder.path("whole.jpg"));
  const std::string png = TestFiles::read(fixture("alpha.png"));
  // 20000 × 12000 makes 2500 × 1500 blocks of two bits, or 937500 bytes of picture data. The 10000
  // bytes kept below are about one percent of that, so the claim in the header is not believed and
  // the count is 0.
  const std::string huge = imagetest::flatJPEG(20000, 12000);
  const HostileCase cases[] = {
      // Headers whose data is far too little for what they claim: not pictures at all.
      {fixture("claims-100000x100000.png"), 0, false},
      {fixture("claims-100000x100000.tif"), 0, false},
      {fixture("claims-64250x64250.jpg"), 0, false},
      {fixture("claims-14000x14000.jpg"), 0, false},
      {folder.write("truncated-huge.jpg", huge.substr(0, 10000)), 0, false},
      // Valid, but 270 MB of pixels from 200 kB: refused before inflating, also when an ignored
      // chunk pads the file to the size such a picture could honestly have.
      {fixture("bomb-8200x8200.png"), 1, true},
      {folder.write("padded-bomb.png",
                    imagetest::withJunkChunk(TestFiles::read(fixture("bomb-8200x8200.png")),
                                             1'000'000)),
       1, true},
      {folder.write("truncated.jpg", whole.substr(0, whole.size() * 2 / 3)), 1, true},
      {folder.write("truncated.png", png.substr(0, png.size() - 40)), 1, true},
      {folder.write("truncated.webp", jpeg.substr(0, jpeg.size() / 2)), 0, false},
      {folder.write("header-only.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"), 0, false},
      {folder.write("empty.jpg", ""), 0, false},
      {folder.write("notes.txt", "not a picture at all"), 0, false},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.file);
    const CGImageSourceRef source =
        CGImageSourceCreateWithURL(NSURL::fileURLWithPath(c.file));
    ASSERT_TRUE(source) << "the file itself is readable";
    EXPECT_EQ(CGImageSourceGetCount(source), c.count);
    expectNoThumbnail(source);
    // Index 0 is asked for even where the count is 0; that must give null.
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
    EXPECT_EQ(bool(image), c.imageOpens);
    if (image) {
      // Pixels that cannot be decoded in full come back as no data at all, not as a partly filled
      // bitmap.
      EXPECT_TRUE(image->data().empty());
    }
  }
}

struct CutShortCase {
  const char* file;
  // A factor from 0 to 1, applied to the file's size in bytes.
  double kept;  // the share of the file left
};

// Another process cuts the file short after its source read the header: what is left decodes to
// nothing, whichever way it is asked for, and never crashes the reader.
TEST(CGImageSourceTest, FileCutShortAfterItsSourceOpenedGivesNoThumbnailAndNoPixels) {
  const CutShortCase cases[] = {
      {"raw-orientation6.dng", 0.5},   // sensor data only
      {"raw-orientation6.dng", 0.99},  // all but the end of the last directory
      {"quadrants-exif6.heic", 0.5},
      {"quadrants-exif6.heic", 0.95},
  };
  TemporaryDirectory folder;
  for (const CutShortCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.kept));
    const std::string path = folder.path(c.file);
    // Two cases share each file name, so the copy has to overwrite the shortened file of the case
    // before and bring back its full length.
    std::filesystem::copy_file(fixture(c.file), path,
                               std::filesystem::copy_options::overwrite_existing);
    const CGImageSourceRef source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
    // The count has to be 1 before the cut; otherwise the checks below would pass for a file that
    // never opened as a picture.
    ASSERT_EQ(CGImageSourceGetCount(source), 1u);
    // Shortens the file in place under the open source, so what was read from the header no longer
    // matches what is on disk.
    std::filesystem::resize_file(path,
                                 uintmax_t(double(std::filesystem::file_size(path)) * c.kept));
    expectNoThumbnail(source);
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_TRUE(image) << "its header was read before the cut";
    EXPECT_TRUE(image->data().empty());
  }
}

struct LargeCase {
  std::string file;
  const char* type;
  int64_t width;
  int64_t height;
  // Expected answer of the source, and at the same time whether thumbnail and pixels are missing.
  bool tooLarge;
};

// What a file is comes from its signature and header, however large the picture: only its pixels
// are refused, and the source says why.
TEST(CGImageSourceTest, PicturesPastTheDecodeLimitsAreStillPicturesWithoutPixels) {
  TemporaryDirectory folder;
  const std::string bomb = TestFiles::read(fixture("bomb-8200x8200.png"));
  const LargeCase cases[] = {
      // 240 megapixels, genuine: every block of it is in the file.
      {folder.write("huge.jpg", imagetest::flatJPEG(20000, 12000)), "public.jpeg", 20000, 12000,
       true},
      {folder.write("small.jpg", imagetest::flatJPEG(64, 48)), "public.jpeg", 64, 48, false},
      {folder.write("bomb.bin", imagetest::withJunkChunk(bomb, 1'000'000)), "public.png", 8200,
       8200, true},
      {fixture("quadrants-interlaced.png"), "public.png", 64, 48, false},
      // Its ispe box states 64 x 64; its stream codes 8256 x 8256, which is what it is.
      {fixture("lie.heic"), "public.heic", 8256, 8256, true},
      {fixture("quadrants-exif6.heic"), "public.heic", 320, 240, false},
  };
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.file);
    const CGImageSourceRef source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(c.file));
    EXPECT_EQ(CGImageSourceGetType(source), c.type);
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    const Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
    EXPECT_EQ(properties[Value(kCGImagePropertyPixelWidth)], Value::integer(c.width));
    EXPECT_EQ(properties[Value(kCGImagePropertyPixelHeight)], Value::integer(c.height));
    EXPECT_EQ(CGImageSourceIsTooLargeToDecodeAtIndex(source, 0), c.tooLarge);
    const CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
                 {kCGImageSourceThumbnailMaxPixelSize, Value::integer(32)}}));
    EXPECT_EQ(bool(thumbnail), !c.tooLarge);
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), size_t(c.width));
    EXPECT_EQ(image->data().empty(), c.tooLarge);
  }
  EXPECT_FALSE(CGImageSourceIsTooLargeToDecodeAtIndex(
      CGImageSourceCreateWithURL(NSURL::fileURLWithPath(folder.write("notes.txt", "text"))), 0));
  EXPECT_FALSE(CGImageSourceIsTooLargeToDecodeAtIndex(nullptr, 0));
}

struct PreviewCase {
  std::string file;
  bool previews;
};

// A format that decodes reduced previews at any size its limits allow; one that must decode the
// whole picture previews only up to kMaxUnreducedPreviewPixels. Either way the full image keeps
// its pixels, and an embedded thumbnail still serves.
TEST(CGImageSourceTest, PreviewsWithoutAReducedDecodeAreBoundedByPixelCount) {
  TemporaryDirectory folder;
  const PreviewCase cases[] = {
      {fixture("bomb-8192x8192.avif"), false},  // 67 MP in 1 kB, within the free decode budget
      {folder.write("large.jpg", imagetest::flatJPEG(8192, 8192)), true},  // decoded at 1/8
      {fixture("quadrants-exif6.heic"), true},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.file);
    const CGImageSourceRef source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(c.file));
    EXPECT_FALSE(CGImageSourceIsTooLargeToDecodeAtIndex(source, 0));
    EXPECT_EQ(CGImageSourceIsTooLargeToPreviewAtIndex(source, 0), !c.previews);
    const CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue},
                 {kCGImageSourceThumbnailMaxPixelSize, Value::integer(32)}}));
    EXPECT_EQ(bool(thumbnail), c.previews);
  }
}

// An ISO media file that opens with a file-type box of `major` and `compatible` brands, and holds
// nothing after it.
std::string fileTypeBox(std::string_view major,
                        std::initializer_list<std::string_view> compatible) {
  std::string box = std::string("ftyp") + std::string(major) + std::string(4, '\0');
  for (std::string_view brand : compatible)
    box += brand;
  const uint32_t size = uint32_t(box.size() + 4);
  return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + box;
}

// The brands alone say what a HEIF file is: no library is asked, so the answer is the same on a
// system that cannot decode it.
TEST(CGImageSourceTest, HEIFPicturesAreTypedByTheirBrands) {
  TemporaryDirectory folder;
  const std::string largeSize = std::string("\0\0\0\1ftyp", 8) + std::string(7, '\0') + '\x20' +
                                "heic" + std::string(4, '\0') + "mif1heic";
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> type;
  } cases[] = {
      {"HEIC", fileTypeBox("heic", {"mif1", "heic"}), "public.heic"},
      {"HEVC pictures under the generic brand", fileTypeBox("mif1", {"mif1", "heic", "miaf"}),
       "public.heic"},
      {"a still picture of any coding", fileTypeBox("mif1", {"mif1", "miaf"}), "public.heif"},
      {"AVIF", fileTypeBox("avif", {"avif", "mif1", "miaf"}), "public.avif"},
      {"AV1 pictures under the generic brand", fileTypeBox("mif1", {"mif1", "avif"}),
       "public.avif"},
      {"a HEVC sequence with a still picture", fileTypeBox("hevc", {"mif1", "heic", "hevc"}),
       "public.heics"},
      {"a box whose size takes 64 bits", largeSize, "public.heic"},
      {"a sequence without a still picture", fileTypeBox("msf1", {"msf1", "iso8"}), std::nullopt},
      {"a video", fileTypeBox("isom", {"isom", "mp41"}), std::nullopt},
      {"a still brand past the end of its box", fileTypeBox("isom", {}) + "mif1heic", std::nullopt},
      {"a box too short for a brand", std::string("\0\0\0\x0C", 4) + "ftypheic", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CGImageSourceRef source =
        CGImageSourceCreateWithURL(NSURL::fileURLWithPath(folder.write("picture", c.bytes)));
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), c.type);
  }
}

// A system without the HEIF libraries, as far as this process is concerned, and this one again
// afterwards.
class CGImageSourceWithoutHEIFTest : public ::testing::Test {
 protected:
  ~CGImageSourceWithoutHEIFTest() override { codecs::HEIFLibrary::reloadForTesting({}); }
};

// Such a file is still the picture its signature says, typed as ever; everything that needs its
// pixels or header fails, and the source says why.
TEST_F(CGImageSourceWithoutHEIFTest, APictureWhoseDecoderIsMissingIsTypedButNotRead) {
  TemporaryDirectory folder;
  const std::string avif = folder.write("photo.avif", fileTypeBox("avif", {"avif", "mif1"}));
  const struct {
    std::vector<std::string> missing;
    const char* reason;
  } cases[] = {
      {{"libheif.so.1"}, "libheif.so.1 is not installed"},
      {{"libde265.so.0"}, "libde265.so.0 is not installed"},
      {{"libde265.so.0", "libheif.so.1"}, "libheif.so.1 is not installed"},
  };
  for (const auto& c : cases) {
    codecs::HEIFLibrary::reloadForTesting(c.missing);
    for (const auto& [file, type] : {std::pair(fixture("quadrants-exif6.heic"), "public.heic"),
                                     std::pair(avif, "public.avif")}) {
      SCOPED_TRACE(std::string(c.reason) + ": " + file);
      const CGImageSourceRef source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(file));
      EXPECT_EQ(CGImageSourceGetType(source), type);
      EXPECT_EQ(CGImageSourceGetCount(source), 0u);
      EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(source, 0).isNull());
      EXPECT_FALSE(CGImageSourceCreateImageAtIndex(source, 0));
      expectNoThumbnail(source);
      EXPECT_FALSE(CGImageSourceIsTooLargeToDecodeAtIndex(source, 0));
      const NSErrorPtr error = CGImageSourceCopyDecoderUnavailableError(source);
      ASSERT_TRUE(error);
      EXPECT_TRUE(error->is(NSCocoaErrorDomain, NSFeatureUnsupportedError));
      EXPECT_EQ(
          error->localizedDescription(),
          "This kind of picture cannot be read on this system (" + std::string(c.reason) + ")");
      EXPECT_EQ(error->userInfoValue(NSLocalizedFailureReasonErrorKey), c.reason);
      EXPECT_EQ(error->userInfoValue(kCGImageSourceMissingLibraryKey) + " is not installed",
                c.reason);
      EXPECT_EQ(error->userInfoValue(kCGImageSourceMissingLibraryProblemKey),
                "%@ is not installed");
    }
    // Other formats never ask for those libraries.
    const CGImageSourceRef jpeg = CGImageSourceCreateWithURL(fixtureURL("quadrants-cmyk.jpg"));
    EXPECT_FALSE(CGImageSourceCopyDecoderUnavailableError(jpeg));
    EXPECT_EQ(corners(CGImageSourceCreateThumbnailAtIndex(
                  jpeg, 0, options({{kCGImageSourceCreateThumbnailFromImageAlways, kTrue}}))),
              "RGBW");
  }

  codecs::HEIFLibrary::reloadForTesting({});
  const CGImageSourceRef source = CGImageSourceCreateWithURL(fixtureURL("quadrants-exif6.heic"));
  EXPECT_FALSE(CGImageSourceCopyDecoderUnavailableError(source));
  EXPECT_EQ(CGImageSourceGetCount(source), 1u);
  EXPECT_EQ(corners(CGImageSourceCreateImageAtIndex(source, 0)), "RGBW");
}

TEST(CGImageSourceTest, OnlyReadableRegularFilesOpen) {
  TemporaryDirectory folder;
  // Opening a pipe for reading normally blocks until something writes to it, so it has to be
  // turned down without waiting. Mode 0600 lets the owner read it, which rules out missing
  // permission as the reason.
  ASSERT_EQ(mkfifo(folder.path("pipe.jpg").c_str(), 0600), 0);
  // A folder can carry a picture's name as well; the kind of file decides, not the extension.
  std::filesystem::create_directory(folder.path("folder.jpg"));
  EXPECT_FALSE(CGImageSourceCreateWithURL(folder.url("missing.jpg")));
  EXPECT_FALSE(CGImageSourceCreateWithURL(folder.url("folder.jpg")));
  EXPECT_FALSE(CGImageSourceCreateWithURL(folder.url("pipe.jpg")));
  EXPECT_FALSE(CGImageSourceCreateWithURL(*NSURL::URLWithString("https://example.com/a.jpg")));
  // A failed open gives a null source, and callers may pass it on unchecked: it counts no pictures
  // and yields no thumbnail.
  EXPECT_EQ(CGImageSourceGetCount(nullptr), 0u);
  EXPECT_FALSE(CGImageSourceCreateThumbnailAtIndex(nullptr, 0, Value()));
}

}  // namespace
}  // namespace platform
