#include "platform/imageio/codecs/AreaResampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::codecs {
namespace {

std::vector<uint8_t> shrink(const std::vector<uint8_t>& input, uint32_t width, uint32_t height,
                            uint32_t outWidth, uint32_t outHeight) {
  std::vector<uint8_t> output;
  std::vector<uint8_t> row(width * 3);
  // Grey rows in the R, G and B channels alike, as the resampler only knows 3 or 4 channels.
  AreaResampler resampler(width, height, outWidth, outHeight, 3, output);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = input[y * width + x];
    resampler.pushRow(row.data());
  }
  std::vector<uint8_t> grey;
  for (size_t i = 0; i < output.size(); i += 3)
    grey.push_back(output[i]);
  return grey;
}

TEST(AreaResamplerTest, AveragesTheAreaEachOutputPixelCovers) {
  // Whole pixels: 2 × 2 blocks.
  EXPECT_EQ(shrink({0, 100, 200, 40, 0, 100, 200, 40}, 4, 2, 2, 1),
            (std::vector<uint8_t>{50, 120}));
  // Fractions: three pixels into two, each output covering one and a half.
  EXPECT_EQ(shrink({0, 90, 180}, 3, 1, 2, 1), (std::vector<uint8_t>{30, 150}));
  // Rows too: one row of 90s shared between both outputs.
  EXPECT_EQ(shrink({0, 90, 180}, 1, 3, 1, 2), (std::vector<uint8_t>{30, 150}));
}

TEST(AreaResamplerTest, KeepsFlatAreasFlatAndDeliversEveryRowOnce) {
  const uint32_t width = 1001, height = 7;
  const std::vector<uint8_t> flat(width * height, 200);
  const std::vector<uint8_t> out = shrink(flat, width, height, 333, 2);
  ASSERT_EQ(out.size(), 333u * 2u);
  for (uint8_t value : out)
    ASSERT_EQ(value, 200);
}

}  // namespace
}  // namespace platform::codecs
