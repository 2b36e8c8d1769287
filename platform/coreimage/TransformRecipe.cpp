/*
 * Renders an input image through an affine transform. A shift by whole pixels is passed on as a
 * shifted request; for any other transform the output is worked through in bands of rows. For each
 * band the inverse transform gives the input rectangle it needs, the input is rendered into a
 * scratch buffer, and every output pixel sums up to four weighted samples from it.
 */
#include "platform/coreimage/TransformRecipe.h"

#include <cmath>
#include <vector>

#include "platform/base/Check.h"
#include "platform/coreimage/PixelRegions.h"

namespace platform {
namespace {

// The comparisons are exact on purpose: a scale a hair off 1 drifts by whole pixels across a wide
// image. The limit keeps the later casts of tx and ty to int64_t in range.
bool isWholePixelTranslation(const CGAffineTransform& t) {
  const double limit = double(PixelRegions::kPlaneLimit);
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && std::floor(t.tx) == t.tx &&
         std::floor(t.ty) == t.ty && std::abs(t.tx) < limit && std::abs(t.ty) < limit;
}

// The input pixels that one band of output rows reads may be many more than the band when the
// transform shrinks: bands are split until their input fits in this many pixels, or are a
// single row.
constexpr int64_t kMaxInputPixels = int64_t(1) << 22;

}  // namespace

TransformRecipe::TransformRecipe(std::shared_ptr<const ImageRecipe> input, const CGAffineTransform& transform)
    : m_input(std::move(input)), m_transform(transform) {
  LX_CHECK(m_input != nullptr);
  const double determinant = transform.a * transform.d - transform.b * transform.c;
  // A NaN determinant passes the first test, as NaN differs from 0, and is caught by the second.
  LX_CHECK(determinant != 0 && std::isfinite(determinant));
  m_inverse = CGAffineTransformInvert(transform);
  m_extent = CGRectApplyAffineTransform(m_input->extent(), transform);
  m_wholePixelTranslation = isWholePixelTranslation(transform);
}

bool TransformRecipe::render(const PixelRegion& region, float* out) const {
  if (m_wholePixelTranslation) {
    // With tx = 10, output pixel 12 is input pixel 2, so the offset is subtracted.
    const PixelRegion moved{region.x - int64_t(m_transform.tx), region.y - int64_t(m_transform.ty),
                            region.width, region.height};
    return m_input->render(moved, out);
  }
  // The bilinear sums below add to `out`, so it must start at zero; pixels that no tap reaches
  // stay transparent.
  PixelRegions::clear(region, out);
  const PixelRegion covered = PixelRegions::intersection(region, PixelRegions::covering(m_extent));
  const PixelRegion inputCovered = PixelRegions::covering(m_input->extent());
  int64_t bandRows = covered.height;
  std::vector<float> input;
  for (int64_t y = covered.y; y < covered.y + covered.height;) {
    const PixelRegion band{covered.x, y, covered.width, std::min(bandRows, covered.y + covered.height - y)};
    // The input pixels under the band, with one pixel more around for the bilinear taps.
    const CGRect under = CGRectApplyAffineTransform(
        CGRectMake(double(band.x), double(band.y), double(band.width), double(band.height)), m_inverse);
    const PixelRegion reach = PixelRegions::covering(CGRectMake(
        under.origin.x - 1, under.origin.y - 1, under.size.width + 2, under.size.height + 2));
    const PixelRegion source = PixelRegions::intersection(reach, inputCovered);
    if (source.pixelCount() > kMaxInputPixels && band.height > 1) {
      // The same y is tried again with half the rows, and the smaller size is kept for later
      // bands. At a scale of 1/8, a 1000 × 1000 output of an 8000 × 8000 input goes from 1000 rows
      // to 500, 250, 125 and 62, whose source of 8000 × 497 pixels fits.
      bandRows = std::max<int64_t>(1, band.height / 2);
      continue;
    }
    if (!PixelRegions::isEmpty(source)) {
      input.resize(size_t(source.pixelCount()) * 4);
      if (!m_input->render(source, input.data()))
        return false;
      for (int64_t row = band.y; row < band.y + band.height; ++row) {
        float* pixel = PixelRegions::pixelAt(out, region, band.x, row);
        for (int64_t column = band.x; column < band.x + band.width; ++column, pixel += 4) {
          const CGPoint p = CGPointApplyAffineTransform({double(column) + 0.5, double(row) + 0.5}, m_inverse);
          // Input pixel centres sit at half-integers: the taps are the four centres around p.
          const double u = p.x - 0.5;
          const double v = p.y - 0.5;
          const double left = std::floor(u);
          const double bottom = std::floor(v);
          const float fx = float(u - left);
          const float fy = float(v - bottom);
          const int64_t ix = int64_t(left);
          const int64_t iy = int64_t(bottom);
          // The weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
          const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
          const int64_t tapX[4] = {ix, ix + 1, ix, ix + 1};
          const int64_t tapY[4] = {iy, iy, iy + 1, iy + 1};
          for (int tap = 0; tap < 4; ++tap) {
            // A skipped tap's weight is not shared among the others, so the image fades out over
            // its border pixels. The test also keeps the reads inside `input`.
            if (tapX[tap] < source.x || tapX[tap] >= source.x + source.width || tapY[tap] < source.y ||
                tapY[tap] >= source.y + source.height)
              continue;  // transparent
            const float* sample = PixelRegions::pixelAt(input.data(), source, tapX[tap], tapY[tap]);
            for (int channel = 0; channel < 4; ++channel)
              pixel[channel] += weights[tap] * sample[channel];
          }
        }
      }
    }
    y += band.height;
  }
  return true;
}

}  // namespace platform
