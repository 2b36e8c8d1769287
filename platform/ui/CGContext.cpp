/*
 * Draws filled rectangles and images into a bitmap in memory and hands the result out as an image.
 * Both drawing calls turn a rectangle in points into a range of pixels clipped to the bitmap, then
 * pass rows of premultiplied RGBA to composite, which picks the arithmetic for the blend mode and
 * writes m_pixels. fillRect expresses soft edges as the weight it passes along, while drawImage
 * first brings the image to the rectangle's size in pixels. Since composite checks no bounds,
 * clipping has to come before it.
 */
#include "platform/ui/CGContext.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Check.h"
#include "platform/imageio/codecs/AreaResampler.h"
#include "platform/imageio/codecs/DecodeLimits.h"

namespace platform {

namespace {

// a × b / 255, rounded, for a and b in 0…255.
inline unsigned mul255(unsigned a, unsigned b) {
  // Adding 128 and folding the high byte back in replaces the division by 255: for 255 × 255, t is
  // 65153, t >> 8 is 254, and 65407 >> 8 gives 255, so full weight leaves a component unchanged.
  const unsigned t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline uint8_t component(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

bool sizeAllowed(uint64_t width, uint64_t height) {
  // The byte size is computed only once the pixel count has been accepted.
  return codecs::pixelCountAllowed(width, height) && width * height * 4 <= codecs::kMaxBitmapBytes;
}

Bytes premultipliedRGBA(const CGImage& image, std::span<const uint8_t> pixels) {
  if (image.hasAlpha())
    return Bytes(pixels.begin(), pixels.end());
  // RGB pixels gain an alpha of 255, which makes them premultiplied as they stand. The loop
  // follows the input's length, so it relies on exactly three bytes a pixel with no padding
  // between rows.
  Bytes rgba(image.width() * image.height() * 4);
  for (size_t i = 0, j = 0; i < pixels.size(); i += 3, j += 4) {
    rgba[j] = pixels[i];
    rgba[j + 1] = pixels[i + 1];
    rgba[j + 2] = pixels[i + 2];
    rgba[j + 3] = 255;
  }
  return rgba;
}

Bytes nearestPixels(const Bytes& pixels,
                    size_t width,
                    size_t height,
                    size_t outWidth,
                    size_t outHeight) {
  // Each output pixel's centre is mapped to an input column in whole numbers: from 4 columns to 2,
  // x = 0 gives 1 × 4 / 4 = 1 and x = 1 gives 3 × 4 / 4 = 3. The table is built once and reused
  // for every row.
  std::vector<size_t> columns(outWidth);
  for (size_t x = 0; x < outWidth; ++x)
    columns[x] = std::min(width - 1, (2 * x + 1) * width / (2 * outWidth));
  Bytes out(outWidth * outHeight * 4);
  uint8_t* target = out.data();
  for (size_t y = 0; y < outHeight; ++y) {
    const uint8_t* row =
        pixels.data() + std::min(height - 1, (2 * y + 1) * height / (2 * outHeight)) * width * 4;
    for (size_t x = 0; x < outWidth; ++x, target += 4)
      std::copy_n(row + columns[x] * 4, 4, target);
  }
  return out;
}

// Where output position i samples the input: the two neighbours and the far one's weight in
// 1/256ths, with pixel centres aligned and the edges held.
struct Tap {
  size_t near;
  size_t far;
  unsigned weight;
};

std::vector<Tap> bilinearTaps(size_t in, size_t out) {
  std::vector<Tap> taps(out);
  for (size_t i = 0; i < out; ++i) {
    // From 2 pixels to 4, the positions are -0.25, 0.25, 0.75 and 1.25. The clamp holds the outer
    // two at 0 and 1, and the inner two get weights of 64 and 192. At the last input pixel, near
    // and far are the same.
    const double position =
        std::clamp((double(i) + 0.5) * double(in) / double(out) - 0.5, 0.0, double(in - 1));
    const auto near = static_cast<size_t>(position);
    taps[i] = {near, std::min(near + 1, in - 1),
               static_cast<unsigned>(std::lround((position - double(near)) * 256))};
  }
  return taps;
}

Bytes bilinearPixels(const Bytes& pixels,
                     size_t width,
                     size_t height,
                     size_t outWidth,
                     size_t outHeight) {
  const std::vector<Tap> columns = bilinearTaps(width, outWidth);
  const std::vector<Tap> rows = bilinearTaps(height, outHeight);
  Bytes out(outWidth * outHeight * 4);
  uint8_t* target = out.data();
  for (const Tap& row : rows) {
    const uint8_t* top = pixels.data() + row.near * width * 4;
    const uint8_t* bottom = pixels.data() + row.far * width * 4;
    for (const Tap& column : columns) {
      for (size_t c = 0; c < 4; ++c, ++target) {
        // Each pair of weights adds up to 256, so the horizontal sums reach at most 65280 and are
        // kept unrounded. The vertical pass multiplies by 256 again, hence the shift by 16, with
        // 32768 as the half that rounds. Blending premultiplied values keeps the hidden colour of
        // transparent pixels from bleeding in.
        const unsigned upper = top[column.near * 4 + c] * (256 - column.weight) +
                               top[column.far * 4 + c] * column.weight;
        const unsigned lower = bottom[column.near * 4 + c] * (256 - column.weight) +
                               bottom[column.far * 4 + c] * column.weight;
        *target =
            static_cast<uint8_t>((upper * (256 - row.weight) + lower * row.weight + 32768) >> 16);
      }
    }
  }
  return out;
}

Bytes resampled(Bytes pixels,
                size_t width,
                size_t height,
                size_t outWidth,
                size_t outHeight,
                CGInterpolationQuality quality) {
  if (width == outWidth && height == outHeight)
    return pixels;
  if (quality == kCGInterpolationNone)
    return nearestPixels(pixels, width, height, outWidth, outHeight);
  const bool averageAreas = quality == kCGInterpolationMedium || quality == kCGInterpolationHigh;
  // Only the shrinking axes are averaged here; an axis that grows keeps its size for the bilinear
  // step below. Going from 100 × 100 to 50 × 200, the image first becomes 50 × 100 and is then
  // stretched to 50 × 200.
  if (averageAreas && (outWidth < width || outHeight < height)) {
    const size_t shrunkWidth = std::min(width, outWidth);
    const size_t shrunkHeight = std::min(height, outHeight);
    Bytes shrunk;
    shrunk.reserve(shrunkWidth * shrunkHeight * 4);
    codecs::AreaResampler resampler(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                    static_cast<uint32_t>(shrunkWidth),
                                    static_cast<uint32_t>(shrunkHeight), 4, shrunk);
    for (size_t y = 0; y < height; ++y)
      resampler.pushRow(pixels.data() + y * width * 4);
    // From here on, the size must describe the shrunk pixels, as the bilinear step computes its
    // row offsets from it.
    pixels = std::move(shrunk);
    width = shrunkWidth;
    height = shrunkHeight;
  }
  if (width == outWidth && height == outHeight)
    return pixels;
  return bilinearPixels(pixels, width, height, outWidth, outHeight);
}

// Runs `combine(source, destination, sourceAlpha, destinationAlpha)` on every component of each
// pixel; the source is premultiplied and weighed by `alpha` first.
template <typename Combine>
void compositeRow(const uint8_t* source,
                  uint8_t* destination,
                  size_t count,
                  unsigned alpha,
                  Combine combine) {
  for (size_t i = 0; i < count; ++i, source += 4, destination += 4) {
    unsigned s[4] = {source[0], source[1], source[2], source[3]};
    // Alpha is weighed along with the colours, so the source stays premultiplied. At 255 the step
    // would change nothing and is skipped.
    if (alpha < 255) {
      for (unsigned& value : s)
        value = mul255(value, alpha);
    }
    const unsigned sa = s[3];
    const unsigned da = destination[3];
    for (int c = 0; c < 4; ++c)
      destination[c] =
          static_cast<uint8_t>(std::min(255u, combine(s[c], unsigned{destination[c]}, sa, da)));
  }
}

// The two factors of a Porter-Duff operator in 0…255, where 255 stands for one.
struct FactorPair {
  unsigned source;
  unsigned destination;
};

// A Porter-Duff operator: source × Fa + destination × Fb, the factors taken from the two alphas.
template <typename Factors>
void porterDuffRow(const uint8_t* source,
                   uint8_t* destination,
                   size_t count,
                   unsigned alpha,
                   Factors factors) {
  compositeRow(source, destination, count, alpha,
               [&](unsigned s, unsigned d, unsigned sa, unsigned da) {
                 const auto [fa, fb] = factors(sa, da);
                 // The two products are rounded separately and may add up to more than 255;
                 // compositeRow caps the sum, which would otherwise wrap when narrowed to a byte.
                 return mul255(s, fa) + mul255(d, fb);
               });
}

}  // namespace

CGContext::CGContext(size_t width, size_t height, double scale, bool opaque)
    : m_width(width),
      m_height(height),
      m_scale(scale),
      m_opaque(opaque),
      m_pixels(width * height * 4, 0) {
  // Zeroed pixels are already transparent black, so an opaque context only needs its alpha bytes
  // set, at offsets 3, 7, 11 and so on.
  if (opaque) {
    for (size_t i = 3; i < m_pixels.size(); i += 4)
      m_pixels[i] = 255;
  }
}

std::shared_ptr<CGContext> CGContext::createBitmap(size_t width,
                                                   size_t height,
                                                   double scale,
                                                   bool opaque) {
  LX_CHECK(scale > 0);
  // The constructor allocates whatever size it is given, so the limit has to be applied before it
  // runs.
  if (!sizeAllowed(width, height))
    return nullptr;
  return std::make_shared<CGContext>(width, height, scale, opaque);
}

void CGContext::fillRect(CGRect rect) {
  // Taking the smaller and larger edge lets a rectangle with a negative width or height cover the
  // same area as its normalised form.
  const double left = std::min(rect.origin.x, rect.origin.x + rect.size.width) * m_scale;
  const double right = std::max(rect.origin.x, rect.origin.x + rect.size.width) * m_scale;
  const double top = std::min(rect.origin.y, rect.origin.y + rect.size.height) * m_scale;
  const double bottom = std::max(rect.origin.y, rect.origin.y + rect.size.height) * m_scale;
  if (!(left <= right && top <= bottom))
    return;  // not a number
  const bool antialias = m_shouldAntialias && m_allowsAntialiasing;
  // How much of pixel i, along one axis, lies in [from, to).
  const auto coverage = [antialias](size_t i, double from, double to) {
    const double begin = double(i);
    // The interval is half open, so two rectangles that meet exactly at a pixel's centre do not
    // both paint that pixel.
    if (!antialias)
      return begin + 0.5 >= from && begin + 0.5 < to ? 1.0 : 0.0;
    // For an edge pair of 1.25 and 3.5, pixel 1 is covered by 0.75, pixel 2 by 1 and pixel 3 by
    // 0.5.
    return std::max(0.0, std::min(begin + 1, to) - std::max(begin, from));
  };
  const auto firstPixel = [](double edge, size_t limit) {
    // The clamp works on the double, because converting a negative or too large value to size_t is
    // undefined.
    return static_cast<size_t>(std::clamp(std::floor(edge), 0.0, double(limit)));
  };
  const auto endPixel = [](double edge, size_t limit) {
    return static_cast<size_t>(std::clamp(std::ceil(edge), 0.0, double(limit)));
  };
  const size_t x0 = firstPixel(left, m_width), x1 = endPixel(right, m_width);
  const size_t y0 = firstPixel(top, m_height), y1 = endPixel(bottom, m_height);
  if (x0 >= x1 || y0 >= y1)
    return;

  // Components outside 0…1 are clamped before premultiplying, so that no colour outgrows its alpha.
  const double alpha = std::clamp(m_fillColor.alpha, 0.0, 1.0);
  // Premultiplied, in the bitmap's byte order: red 1 with alpha 0.5 becomes 128, 0, 0, 128.
  const uint8_t color[4] = {component(std::clamp(m_fillColor.red, 0.0, 1.0) * alpha),
                            component(std::clamp(m_fillColor.green, 0.0, 1.0) * alpha),
                            component(std::clamp(m_fillColor.blue, 0.0, 1.0) * alpha),
                            component(alpha)};
  // Every pixel of this row is the same, so each run below can read from its start, whatever x the
  // run begins at.
  Bytes row((x1 - x0) * 4);
  for (size_t x = x0; x < x1; ++x)
    std::copy_n(color, 4, row.data() + (x - x0) * 4);
  for (size_t y = y0; y < y1; ++y) {
    const double rowCoverage = coverage(y, top, bottom);
    if (rowCoverage == 0)
      continue;
    // Whole pixels in one call; the edges, where coverage is partial, one pixel at a time.
    size_t x = x0;
    while (x < x1) {
      // A corner pixel takes the product of both coverages: half by half is 0.25, a weight of 64.
      const double share = rowCoverage * coverage(x, left, right);
      size_t run = 1;
      // Only fully covered pixels are joined, since composite applies one weight to the whole run.
      while (share == 1.0 && x + run < x1 && rowCoverage * coverage(x + run, left, right) == 1.0)
        ++run;
      const auto weight = static_cast<unsigned>(std::lround(share * 255));
      if (weight > 0)
        composite(x, y, row.data(), run, kCGBlendModeNormal, weight);
      x += run;
    }
  }
}

void CGContext::drawImage(CGRect rect, const CGImage& image, CGBlendMode mode, double alpha) {
  const std::span<const uint8_t> pixels = image.data();
  if (pixels.empty() || image.width() == 0 || image.height() == 0)
    return;
  // The edges are rounded, not the size, so images that share an edge leave no gap: at scale 1,
  // spans of 0 to 10.5 and 10.5 to 21 become 0 to 11 and 11 to 21.
  const double left =
      std::round(std::min(rect.origin.x, rect.origin.x + rect.size.width) * m_scale);
  const double right =
      std::round(std::max(rect.origin.x, rect.origin.x + rect.size.width) * m_scale);
  const double top =
      std::round(std::min(rect.origin.y, rect.origin.y + rect.size.height) * m_scale);
  const double bottom =
      std::round(std::max(rect.origin.y, rect.origin.y + rect.size.height) * m_scale);
  // Written as negated conditions so that an edge that is not a number also ends here. The upper
  // bound keeps the conversions to size_t and the product in sizeAllowed within range.
  if (!(right - left >= 1 && bottom - top >= 1) ||
      !(right - left <= double(codecs::kMaxImagePixels) &&
        bottom - top <= double(codecs::kMaxImagePixels)))
    return;
  const auto outWidth = static_cast<size_t>(right - left);
  const auto outHeight = static_cast<size_t>(bottom - top);
  if (!sizeAllowed(outWidth, outHeight))
    return;
  // The visible part, in pixels of the context.
  const double visibleLeft = std::max(left, 0.0), visibleRight = std::min(right, double(m_width));
  const double visibleTop = std::max(top, 0.0), visibleBottom = std::min(bottom, double(m_height));
  if (visibleLeft >= visibleRight || visibleTop >= visibleBottom)
    return;

  // The image is resampled to the whole rectangle and cut afterwards, so a partly visible image
  // shows the same pixels it would show in full. The work therefore grows with the rectangle, not
  // with its visible part.
  const Bytes drawn = resampled(premultipliedRGBA(image, pixels), image.width(), image.height(),
                                outWidth, outHeight, m_interpolationQuality);
  const auto x = static_cast<size_t>(visibleLeft);
  const auto count = static_cast<size_t>(visibleRight - visibleLeft);
  // With left at -3 and right at 5 in a wide enough context, drawing starts at x = 0 with 5 pixels
  // and skips the first 3 of each resampled row.
  const auto skip = static_cast<size_t>(visibleLeft - left);
  const unsigned weight = component(alpha);
  for (auto y = static_cast<size_t>(visibleTop); y < static_cast<size_t>(visibleBottom); ++y) {
    // Subtracted as doubles because top may be negative: with top at -2, context row 0 shows
    // resampled row 2.
    const auto sourceRow = static_cast<size_t>(double(y) - top);
    composite(x, y, drawn.data() + (sourceRow * outWidth + skip) * 4, count, mode, weight);
  }
}

void CGContext::composite(size_t x,
                          size_t y,
                          const uint8_t* source,
                          size_t count,
                          CGBlendMode mode,
                          unsigned alpha) {
  // The caller guarantees that y is below m_height and that x + count does not pass m_width.
  uint8_t* destination = m_pixels.data() + (y * m_width + x) * 4;
  const auto factors = [&](auto pick) { porterDuffRow(source, destination, count, alpha, pick); };
  switch (mode) {
    case kCGBlendModeNormal:
      // Half-transparent red over opaque white: red is 128 + 127 = 255, green and blue are 0 +
      // 127, and alpha is 255.
      factors([](unsigned sa, unsigned) { return FactorPair{255, 255 - sa}; });
      break;
    case kCGBlendModeClear:
      // Neither the source nor its weight matters, so even a faint or transparent image erases
      // everything under its rectangle.
      factors([](unsigned, unsigned) { return FactorPair{0, 0}; });
      break;
    case kCGBlendModeCopy:
      // Replaces the destination outright; a weight below 255 stores a fainter source and does not
      // mix in what was there.
      factors([](unsigned, unsigned) { return FactorPair{255, 0}; });
      break;
    case kCGBlendModeSourceIn:
      factors([](unsigned, unsigned da) { return FactorPair{da, 0}; });
      break;
    case kCGBlendModeSourceOut:
      factors([](unsigned, unsigned da) { return FactorPair{255 - da, 0}; });
      break;
    case kCGBlendModeSourceAtop:
      // The two alpha terms add up to da, so the destination keeps its shape up to rounding.
      factors([](unsigned sa, unsigned da) { return FactorPair{da, 255 - sa}; });
      break;
    case kCGBlendModeDestinationOver:
      factors([](unsigned, unsigned da) { return FactorPair{255 - da, 255}; });
      break;
    case kCGBlendModeDestinationIn:
      factors([](unsigned sa, unsigned) { return FactorPair{0, sa}; });
      break;
    case kCGBlendModeDestinationOut:
      factors([](unsigned sa, unsigned) { return FactorPair{0, 255 - sa}; });
      break;
    case kCGBlendModeDestinationAtop:
      // The mirror case of SourceAtop: the resulting alpha is that of the source.
      factors([](unsigned sa, unsigned da) { return FactorPair{255 - da, sa}; });
      break;
    case kCGBlendModeXOR:
      factors([](unsigned sa, unsigned da) { return FactorPair{255 - da, 255 - sa}; });
      break;
    case kCGBlendModePlusLighter:
      factors([](unsigned, unsigned) { return FactorPair{255, 255}; });
      break;
    case kCGBlendModeMultiply:
      compositeRow(source, destination, count, alpha,
                   [](unsigned s, unsigned d, unsigned sa, unsigned da) {
                     // The first term applies where both are present; the other two keep each
                     // colour where the other is transparent. With both opaque, 128 and 128 give
                     // 64.
                     return mul255(s, d) + mul255(s, 255 - da) + mul255(d, 255 - sa);
                   });
      break;
    case kCGBlendModeScreen:
      compositeRow(source, destination, count, alpha,
                   [](unsigned s, unsigned d, unsigned, unsigned) { return s + d - mul255(s, d); });
      break;
    default:
      // A number outside the modes offered is a caller's mistake, not something to guess at.
      LX_CHECK(false && "unsupported blend mode");
  }
  // Several modes lower alpha, Clear down to 0. Restoring it here keeps the opaque promise, so
  // clearing leaves opaque black.
  if (m_opaque) {
    for (size_t i = 0; i < count; ++i)
      destination[i * 4 + 3] = 255;
  }
}

CGImageRef CGContext::makeImage() const {
  if (!m_opaque)
    return CGImage::create(m_width, m_height, CGImage::PixelFormat::RGBA8Premultiplied, m_pixels,
                           CGColorSpace::sRGB());
  // Alpha can be dropped without dividing by it, because at 255 premultiplied and plain components
  // are equal.
  Bytes rgb(m_width * m_height * 3);
  for (size_t i = 0, j = 0; i < m_pixels.size(); i += 4, j += 3)
    std::copy_n(m_pixels.data() + i, 3, rgb.data() + j);
  return CGImage::create(m_width, m_height, CGImage::PixelFormat::RGB8, std::move(rgb),
                         CGColorSpace::sRGB());
}

}  // namespace platform
