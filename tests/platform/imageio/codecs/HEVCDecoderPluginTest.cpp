#include "platform/imageio/codecs/HEVCDecoderPlugin.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cstdlib>
#include <memory>

#include "tests/platform/imageio/ImageTestSupport.h"

namespace platform::codecs {
namespace {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // interleaved
};

// The primary image of `file` as RGB: converted by the plugin when `planar`, else by libheif.
Pixels decodePrimary(const std::string& file, bool planar) {
  registerHEVCDecoderPlugin();
  std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                      heif_context_free);
  EXPECT_EQ(heif_context_read_from_file(context.get(), file.c_str(), nullptr).code, heif_error_Ok);
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_get_primary_image_handle(context.get(), &handle).code, heif_error_Ok);
  heif_image* image = nullptr;
  if (planar)
    setRGBOutputOnThisThread(YCbCrMatrix{});
  const heif_error error =
      heif_decode_image(handle, &image, heif_colorspace_RGB,
                        planar ? heif_chroma_444 : heif_chroma_interleaved_RGB, nullptr);
  setRGBOutputOnThisThread(std::nullopt);
  heif_image_handle_release(handle);
  EXPECT_EQ(error.code, heif_error_Ok);
  Pixels pixels;
  if (!image)
    return pixels;
  const heif_channel first = planar ? heif_channel_R : heif_channel_interleaved;
  pixels.width = heif_image_get_width(image, first);
  pixels.height = heif_image_get_height(image, first);
  pixels.rgb.resize(size_t(pixels.width) * size_t(pixels.height) * 3);
  for (int c = 0; c < (planar ? 3 : 1); ++c) {
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(
        image, planar ? heif_channel(heif_channel_R + c) : heif_channel_interleaved, &stride);
    for (int y = 0; y < pixels.height; ++y) {
      for (int x = 0; x < pixels.width; ++x) {
        uint8_t* out = &pixels.rgb[(size_t(y) * size_t(pixels.width) + size_t(x)) * 3];
        if (planar)
          out[c] = plane[size_t(y) * size_t(stride) + size_t(x)];
        else
          std::copy_n(plane + size_t(y) * size_t(stride) + size_t(x) * 3, 3, out);
      }
    }
  }
  heif_image_release(image);
  return pixels;
}

// The plugin's own conversion, done in bands of rows on every core, gives libheif's colours:
// every pixel of every band, band edges included, within rounding of what libheif makes on one
// core. A band written to the wrong rows, a swapped chroma plane or a wrong matrix is far off.
TEST(HEVCDecoderPluginTest, PlanarRGBMatchesLibheifsOwnConversion) {
  const std::string file = imagetest::fixture("quadrants-exif6.heic");
  const Pixels reference = decodePrimary(file, false);
  const Pixels converted = decodePrimary(file, true);
  ASSERT_EQ(converted.width, reference.width);
  ASSERT_EQ(converted.height, reference.height);
  ASSERT_GT(converted.height, 128) << "tall enough to be split into bands";
  int worst = 0;
  for (size_t i = 0; i < reference.rgb.size(); ++i)
    worst = std::max(worst, std::abs(int(reference.rgb[i]) - int(converted.rgb[i])));
  EXPECT_LE(worst, 2);
}

// Once unset, the plugin hands libheif YCbCr again, which it converts as it always does.
TEST(HEVCDecoderPluginTest, UnsetOutputLeavesConversionToLibheif) {
  const std::string file = imagetest::fixture("quadrants-exif6.heic");
  const Pixels first = decodePrimary(file, false);
  static_cast<void>(decodePrimary(file, true));
  const Pixels again = decodePrimary(file, false);
  EXPECT_EQ(first.rgb, again.rgb);
}

struct AllowanceCase {
  const char* file;
  std::optional<uint64_t> maxPixels;
  bool decodes;
};

// The plugin refuses a stream by the size its sequence parameter set codes, before libde265
// allocates it: lie.heic states 64 x 64 and codes 8256 x 8256, past what any thread may decode
// unasked. The bound is the stream's pixels exactly, not the size the file states.
TEST(HEVCDecoderPluginTest, RefusesStreamsLargerThanTheThreadAllows) {
  const AllowanceCase cases[] = {
      {"lie.heic", std::nullopt, false},
      {"lie.heic", 64 * 64, false},
      {"quadrants-exif6.heic", 320 * 240 - 1, false},
      {"quadrants-exif6.heic", 320 * 240, true},
  };
  registerHEVCDecoderPlugin();
  for (const AllowanceCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxPixels.value_or(0)));
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    ASSERT_EQ(
        heif_context_read_from_file(context.get(), imagetest::fixture(c.file).c_str(), nullptr)
            .code,
        heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context.get(), &handle).code, heif_error_Ok);
    heif_image* image = nullptr;
    setMaxPixelsOnThisThread(c.maxPixels);
    const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGB, nullptr);
    setMaxPixelsOnThisThread(std::nullopt);
    heif_image_handle_release(handle);
    EXPECT_EQ(error.code == heif_error_Ok, c.decodes) << error.message;
    if (image)
      heif_image_release(image);
  }
}

}  // namespace
}  // namespace platform::codecs
