/*
 * Converts pixels between an RGB colour space and the linear working space, as floats or as 8-bit
 * BGRA. A profile made of a matrix and curves is turned into tables and a matrix; other profiles
 * go through a pair of lcms2 transforms. make() sets up one of these two ways, and the conversions
 * tell them apart by whether m_transforms is set. Both work on straight colours, so alpha is
 * divided out before the colour step and multiplied back after it. forColorSpace() hands out
 * finished converters from a cache behind a lock.
 */
#include "platform/coreimage/WorkingSpaceConverter.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/NSLog.h"

namespace platform {
namespace {

// unique_ptr does not call its deleter for null, so a failed open can be held in a Profile and
// tested like a pointer.
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Row-major 3 × 3, from linear RGB to the D50 XYZ of the profile connection space.
using Matrix3 = std::array<double, 9>;

// The working space as a profile: sRGB's primaries and white, no tone curve.
Profile makeWorkingProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  // Gamma 1 is a straight line. The profile stores copies of the curves, so the one curve that all
  // three channels share is freed once, right after.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  Profile profile(linear != nullptr ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr);
  cmsFreeToneCurve(linear);
  return profile;
}

// An RGB profile for `space`; nullptr when its bytes are not one.
Profile openProfile(const CGColorSpace& space) {
  const Bytes& bytes = space.iccProfile();
  Profile profile(bytes.empty() ? cmsCreate_sRGBProfile()
                                : cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
  // Everything below counts on three RGB channels, so a grey or CMYK profile is refused here.
  if (profile && cmsGetColorSpace(profile.get()) != cmsSigRgbData)
    return nullptr;
  return profile;
}

// Each primary fills one column, so that the matrix times (1, 0, 0) gives the XYZ of red. The tags
// belong to the profile; their values are copied out and outlive it.
std::optional<Matrix3> colorantMatrix(cmsHPROFILE profile) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  Matrix3 matrix{};
  for (int column = 0; column < 3; ++column) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[column]));
    if (xyz == nullptr)
      return std::nullopt;
    matrix[0 + column] = xyz->X;
    matrix[3 + column] = xyz->Y;
    matrix[6 + column] = xyz->Z;
  }
  return matrix;
}

// Cofactors divided by the determinant. c0 to c2 belong to the first row and serve twice, for the
// determinant and for the first column of the result.
std::optional<Matrix3> inverse(const Matrix3& m) {
  const double c0 = m[4] * m[8] - m[5] * m[7];
  const double c1 = m[5] * m[6] - m[3] * m[8];
  const double c2 = m[3] * m[7] - m[4] * m[6];
  const double determinant = m[0] * c0 + m[1] * c1 + m[2] * c2;
  // Written as a negation so that a NaN determinant is refused as well.
  if (!(std::abs(determinant) > 1e-12))
    return std::nullopt;
  const double f = 1 / determinant;
  return Matrix3{c0 * f, (m[2] * m[7] - m[1] * m[8]) * f, (m[1] * m[5] - m[2] * m[4]) * f,
                 c1 * f, (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
                 c2 * f, (m[1] * m[6] - m[0] * m[7]) * f, (m[0] * m[4] - m[1] * m[3]) * f};
}

// The result applies `b` first and then `a`.
Matrix3 product(const Matrix3& a, const Matrix3& b) {
  Matrix3 result{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      for (int k = 0; k < 3; ++k)
        result[row * 3 + column] += a[row * 3 + k] * b[k * 3 + column];
    }
  }
  return result;
}

// Absent for the identity, which then costs nothing per pixel (sRGB is only a tone curve away
// from the working space).
std::optional<std::array<float, 9>> pixelMatrix(const Matrix3& m) {
  std::array<float, 9> result{};
  bool identity = true;
  for (int i = 0; i < 9; ++i) {
    result[i] = float(m[i]);
    // In row-major order the diagonal is at 0, 4 and 8, the multiples of 4.
    identity = identity && std::abs(m[i] - (i % 4 == 0 ? 1.0 : 0.0)) < 1e-6;
  }
  if (identity)
    return std::nullopt;
  return result;
}

// The working space's colorants, from the library that also reads the other profiles' colorants,
// so that sRGB comes out exactly as the identity.
const std::optional<Matrix3>& workingSpaceInverse() {
  // Worked out once, on first use. If it is absent, make() sends every profile through the
  // library's transforms.
  static NoDestructor<std::optional<Matrix3>> matrix([] {
    const Profile working = makeWorkingProfile();
    const std::optional<Matrix3> colorants = working ? colorantMatrix(working.get()) : std::nullopt;
    return colorants ? inverse(*colorants) : std::nullopt;
  }());
  return *matrix;
}

inline void applyMatrix(const std::array<float, 9>& m, float& r, float& g, float& b) {
  // The parameters are references and serve as input to all three sums, so they are overwritten
  // only after the last one.
  const float x = m[0] * r + m[1] * g + m[2] * b;
  const float y = m[3] * r + m[4] * g + m[5] * b;
  const float z = m[6] * r + m[7] * g + m[8] * b;
  r = x;
  g = y;
  b = z;
}

// The 8-bit value of an encoded colour in 0…1 premultiplied by an 8-bit alpha.
inline uint8_t quantize(float value, int alpha) {
  // The negated test turns NaN into 0 too. The result never exceeds `alpha`, as premultiplied
  // pixels require: 0.5 with alpha 255 is 127.5 + 0.5, stored as 128, and anything from 1 up is
  // stored as alpha itself.
  if (!(value > 0))
    return 0;
  if (value >= 1)
    return uint8_t(alpha);
  return uint8_t(value * float(alpha) + 0.5f);
}

inline int quantizeAlpha(float alpha) {
  // NaN and negative alpha count as transparent. Small values round to the nearest step: 0.001
  // becomes 0 and 0.002 becomes 1.
  if (!(alpha > 0))
    return 0;
  return alpha >= 1 ? 255 : int(alpha * 255 + 0.5f);
}

// Fills the matrix variable of a loop when the converter has none; the loops then skip the
// multiplication by their `identity` flag.
constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The three channels' tables, copied out of the converter for a loop.
struct Curves {
  // All three tables must exist. They do when m_transforms is null, because make() returns a
  // converter without transforms only after filling every channel.
  explicit Curves(const std::array<std::optional<ToneCurveTable>, 3>& tables)
      : red(*tables[0]), green(*tables[1]), blue(*tables[2]) {}
  const ToneCurveTable::Evaluator red;
  const ToneCurveTable::Evaluator green;
  const ToneCurveTable::Evaluator blue;
};

// Pixels go through the library's transforms in chunks of this many, to bound the scratch.
constexpr size_t kChunkPixels = 1024;

}  // namespace

// Sole owner of both handles: a copy would delete them a second time.
struct WorkingSpaceConverter::LibraryTransforms {
  LibraryTransforms(cmsHTRANSFORM to, cmsHTRANSFORM from) : toWorking(to), fromWorking(from) {}
  LibraryTransforms(const LibraryTransforms&) = delete;
  LibraryTransforms& operator=(const LibraryTransforms&) = delete;
  ~LibraryTransforms() {
    cmsDeleteTransform(toWorking);
    cmsDeleteTransform(fromWorking);
  }
  // Float transforms keep no cache, so one may run on several threads at once.
  cmsHTRANSFORM toWorking;
  cmsHTRANSFORM fromWorking;
};

WorkingSpaceConverter::~WorkingSpaceConverter() = default;

std::shared_ptr<const WorkingSpaceConverter> WorkingSpaceConverter::forColorSpace(const CGColorSpaceRef& space) {
  // Few colour spaces meet in one run (sRGB, the output's, a camera's or two); the most recently
  // used come first, and a run through many pictures with profiles of their own keeps only the
  // last few.
  constexpr size_t kCapacity = 16;
  using Entry = std::pair<CGColorSpaceRef, std::shared_ptr<const WorkingSpaceConverter>>;
  static NoDestructor<std::mutex> lock;
  static NoDestructor<std::vector<Entry>> cache;

  // No colour space means sRGB, and shares the cache entry of sRGB.
  const CGColorSpaceRef key = space ? space : CGColorSpace::sRGB();
  std::lock_guard<std::mutex> guard(*lock);
  // Compares the colour spaces themselves, not the pointers, so equal spaces held in separate
  // objects share one converter.
  const auto found = std::find_if(cache->begin(), cache->end(),
                                  [&](const Entry& entry) { return *entry.first == *key; });
  if (found != cache->end()) {
    // Moves the hit to the front and the entries before it back by one: a hit on C in A B C D
    // leaves C A B D.
    std::rotate(cache->begin(), found, found + 1);
    return cache->front().second;
  }
  // Made under the lock: two threads meeting a new colour space at once make it once.
  std::shared_ptr<const WorkingSpaceConverter> converter = make(*key);
  // The last entry is the one unused for longest. Recipes that still hold its converter keep it
  // alive through their shared_ptr.
  if (cache->size() == kCapacity)
    cache->pop_back();
  cache->insert(cache->begin(), Entry(key, converter));
  return converter;
}

std::shared_ptr<const WorkingSpaceConverter> WorkingSpaceConverter::make(const CGColorSpace& space) {
  Profile profile = openProfile(space);
  if (!profile) {
    NSLog("The colour profile of an image could not be read; its colours are taken as sRGB");
    profile = openProfile(*CGColorSpace::sRGB());
  }
  std::shared_ptr<WorkingSpaceConverter> converter(new WorkingSpaceConverter());

  // Matrix and curves, where the profile is made of them and nothing else.
  const std::optional<Matrix3>& workingInverse = workingSpaceInverse();
  const std::optional<Matrix3> colorants = colorantMatrix(profile.get());
  const std::optional<Matrix3> colorantsInverse = colorants ? inverse(*colorants) : std::nullopt;
  // A profile can carry lookup tables next to its matrix and curves. The library prefers the
  // tables, so using the matrix alone would give different colours.
  const bool lookupTables = cmsIsCLUT(profile.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) ||
                            cmsIsCLUT(profile.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT);
  if (cmsIsMatrixShaper(profile.get()) && !lookupTables && workingInverse && colorantsInverse) {
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    bool complete = true;
    for (int channel = 0; channel < 3 && complete; ++channel) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), tags[channel]));
      if (curve == nullptr) {
        complete = false;
        break;
      }
      // Parametric curves are inverted exactly; sampled ones by a table of this many points.
      std::shared_ptr<cmsToneCurve> forward(cmsDupToneCurve(curve), cmsFreeToneCurve);
      std::shared_ptr<cmsToneCurve> reverse(cmsReverseToneCurveEx(4096, curve), cmsFreeToneCurve);
      if (!forward || !reverse) {
        complete = false;
        break;
      }
      // The table calls its function again for values beyond its range, long after make() has
      // closed the profile. The lambda therefore shares ownership of a curve of its own instead of
      // pointing at the profile's.
      converter->m_toLinear[channel].emplace(
          [forward](float value) { return cmsEvalToneCurveFloat(forward.get(), value); });
      converter->m_fromLinear[channel].emplace(
          [reverse](float value) { return cmsEvalToneCurveFloat(reverse.get(), value); });
      // Entry i is the curve at i / 255, evaluated directly and not through the interpolating
      // table.
      for (int byte = 0; byte < 256; ++byte)
        converter->m_byteToLinear[channel][byte] = cmsEvalToneCurveFloat(forward.get(), float(byte) / 255);
    }
    if (complete) {
      // Linear RGB goes to XYZ by the profile's colorants and on to working RGB by the inverse of
      // the working ones. Both are relative to D50, so no white adaptation is needed in between.
      converter->m_toWorking = pixelMatrix(product(*workingInverse, *colorants));
      converter->m_fromWorking = pixelMatrix(inverse(product(*workingInverse, *colorants)).value());
      return converter;
    }
  }

  // Starts over with an empty converter, as the loop above may have filled some channels before it
  // came to a missing curve.
  converter = std::shared_ptr<WorkingSpaceConverter>(new WorkingSpaceConverter());
  const Profile working = makeWorkingProfile();
  // Copying alpha carries the fourth float through the transform; the callers multiply the colours
  // by it afterwards.
  constexpr cmsUInt32Number kFlags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;
  cmsHTRANSFORM to = working ? cmsCreateTransform(profile.get(), TYPE_RGBA_FLT, working.get(), TYPE_RGBA_FLT,
                                                  INTENT_RELATIVE_COLORIMETRIC, kFlags)
                             : nullptr;
  cmsHTRANSFORM from = working ? cmsCreateTransform(working.get(), TYPE_RGBA_FLT, profile.get(), TYPE_RGBA_FLT,
                                                    INTENT_RELATIVE_COLORIMETRIC, kFlags)
                               : nullptr;
  // Both directions are required. Nothing owns the handles yet, so one made without the other is
  // deleted by hand.
  if (to == nullptr || from == nullptr) {
    if (to != nullptr)
      cmsDeleteTransform(to);
    if (from != nullptr)
      cmsDeleteTransform(from);
    NSLog("The colour profile of an image could not be used; its colours are taken as sRGB");
    // Calls make() again and not forColorSpace(), which holds its non-recursive lock during this
    // call. The sRGB converter is then cached under the original colour space, so the message is
    // not repeated for each image while the entry lasts.
    return make(*CGColorSpace::sRGB());
  }
  converter->m_transforms = std::make_shared<const LibraryTransforms>(to, from);
  return converter;
}

// Takes straight colours and works in place, leaving alpha as it is.
void WorkingSpaceConverter::decodeColors(float* rgba, size_t count) const {
  if (m_transforms) {
    cmsDoTransform(m_transforms->toWorking, rgba, rgba, cmsUInt32Number(count));
    return;
  }
  const Curves curves(m_toLinear);
  const Matrix matrix = m_toWorking.value_or(kIdentity);
  const bool identity = !m_toWorking;
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    // Curves come before the matrix, because primaries may only be mixed in linear light.
    // encodeColors() does the two in the opposite order.
    float r = curves.red(rgba[0]);
    float g = curves.green(rgba[1]);
    float b = curves.blue(rgba[2]);
    if (!identity)
      applyMatrix(matrix, r, g, b);
    rgba[0] = r;
    rgba[1] = g;
    rgba[2] = b;
  }
}

void WorkingSpaceConverter::encodeColors(float* rgba, size_t count) const {
  if (m_transforms) {
    cmsDoTransform(m_transforms->fromWorking, rgba, rgba, cmsUInt32Number(count));
    return;
  }
  const Curves curves(m_fromLinear);
  const Matrix matrix = m_fromWorking.value_or(kIdentity);
  const bool identity = !m_fromWorking;
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    float r = rgba[0];
    float g = rgba[1];
    float b = rgba[2];
    if (!identity)
      applyMatrix(matrix, r, g, b);
    // The matrix can give channels below 0 or above 1 for colours outside this space's gamut. The
    // tables mirror negatives and continue past 1, so nothing is clipped here.
    rgba[0] = curves.red(r);
    rgba[1] = curves.green(g);
    rgba[2] = curves.blue(b);
  }
}

void WorkingSpaceConverter::toWorking(float* rgba, size_t count) const {
  convertStraightColors(rgba, count, &WorkingSpaceConverter::decodeColors);
}

void WorkingSpaceConverter::fromWorking(float* rgba, size_t count) const {
  convertStraightColors(rgba, count, &WorkingSpaceConverter::encodeColors);
}

// Runs `step` on straight colours, one chunk at a time and in place. A curve is not linear, so
// applying it to premultiplied values would change the colour of translucent pixels: (0.2, 0.1, 0)
// at alpha 0.5 must go through it as (0.4, 0.2, 0) and be halved afterwards.
void WorkingSpaceConverter::convertStraightColors(float* rgba, size_t count, ColorStep step) const {
  for (size_t start = 0; start < count; start += kChunkPixels) {
    float* chunk = rgba + start * 4;
    const size_t chunkCount = std::min(kChunkPixels, count - start);
    for (size_t i = 0; i < chunkCount; ++i) {
      float* pixel = chunk + i * 4;
      // Also catches negative and NaN alpha, so the division below sees only positive values.
      if (!(pixel[3] > 0)) {
        std::fill(pixel, pixel + 4, 0.0f);
        continue;
      }
      const float inverseAlpha = 1 / pixel[3];
      pixel[0] *= inverseAlpha;
      pixel[1] *= inverseAlpha;
      pixel[2] *= inverseAlpha;
    }
    (this->*step)(chunk, chunkCount);
    // Pixels cleared above have alpha 0, so they come out as zero even if the step maps black to
    // something else.
    for (size_t i = 0; i < chunkCount; ++i) {
      float* pixel = chunk + i * 4;
      pixel[0] *= pixel[3];
      pixel[1] *= pixel[3];
      pixel[2] *= pixel[3];
    }
  }
}

void WorkingSpaceConverter::toWorkingFromBGRA8(const uint8_t* bgra, float* rgba, size_t count) const {
  if (m_transforms) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* in = bgra + i * 4;
      float* out = rgba + i * 4;
      // Dividing byte by byte cancels the 255s: 64 under alpha 128 is 0.5. A factor of 0 for alpha
      // 0 makes the colour black and avoids dividing by zero.
      const float inverseAlpha = in[3] == 0 ? 0.0f : 1.0f / float(in[3]);
      out[0] = float(in[2]) * inverseAlpha;
      out[1] = float(in[1]) * inverseAlpha;
      out[2] = float(in[0]) * inverseAlpha;
      out[3] = float(in[3]) / 255;
    }
    // The unpacked floats already lie in the caller's output, so the chunks are converted there
    // without a scratch buffer.
    for (size_t start = 0; start < count; start += kChunkPixels)
      decodeColors(rgba + start * 4, std::min(kChunkPixels, count - start));
    for (size_t i = 0; i < count; ++i) {
      float* out = rgba + i * 4;
      out[0] *= out[3];
      out[1] *= out[3];
      out[2] *= out[3];
    }
    return;
  }
  const Curves curves(m_toLinear);
  const float* redBytes = m_byteToLinear[0].data();
  const float* greenBytes = m_byteToLinear[1].data();
  const float* blueBytes = m_byteToLinear[2].data();
  const Matrix matrix = m_toWorking.value_or(kIdentity);
  const bool identity = !m_toWorking;
  for (size_t i = 0; i < count; ++i, bgra += 4, rgba += 4) {
    const int alpha = bgra[3];
    float r, g, b, a;
    if (alpha == 255) {
      // Opaque pixels, by far the most common, read their curves exactly from a table.
      r = redBytes[bgra[2]];
      g = greenBytes[bgra[1]];
      b = blueBytes[bgra[0]];
      a = 1;
    } else if (alpha == 0) {
      std::fill(rgba, rgba + 4, 0.0f);
      continue;
    } else {
      const float inverseAlpha = 1.0f / float(alpha);
      // A straight colour such as 100 / 200 is in general not one of the 256 byte values, so this
      // case goes through the interpolating table.
      r = curves.red(float(bgra[2]) * inverseAlpha);
      g = curves.green(float(bgra[1]) * inverseAlpha);
      b = curves.blue(float(bgra[0]) * inverseAlpha);
      a = float(alpha) * (1.0f / 255);
    }
    if (!identity)
      applyMatrix(matrix, r, g, b);
    rgba[0] = r * a;
    rgba[1] = g * a;
    rgba[2] = b * a;
    rgba[3] = a;
  }
}

void WorkingSpaceConverter::fromWorkingToBGRA8(const float* rgba, uint8_t* bgra, size_t count) const {
  if (m_transforms) {
    // The input is const, so straight colours need a place of their own: 1024 pixels of four
    // floats, 16 KiB on the stack.
    float chunk[kChunkPixels * 4];
    for (size_t start = 0; start < count; start += kChunkPixels) {
      const size_t chunkCount = std::min(kChunkPixels, count - start);
      for (size_t i = 0; i < chunkCount; ++i) {
        const float* in = rgba + (start + i) * 4;
        float* pixel = chunk + i * 4;
        const float inverseAlpha = in[3] > 0 ? 1 / in[3] : 0.0f;
        pixel[0] = in[0] * inverseAlpha;
        pixel[1] = in[1] * inverseAlpha;
        pixel[2] = in[2] * inverseAlpha;
        pixel[3] = in[3];
      }
      encodeColors(chunk, chunkCount);
      for (size_t i = 0; i < chunkCount; ++i) {
        const float* pixel = chunk + i * 4;
        uint8_t* out = bgra + (start + i) * 4;
        // Alpha is rounded first and the colours are then multiplied by the rounded value, which
        // keeps each stored colour at or below the stored alpha.
        const int alpha = quantizeAlpha(pixel[3]);
        out[0] = quantize(pixel[2], alpha);
        out[1] = quantize(pixel[1], alpha);
        out[2] = quantize(pixel[0], alpha);
        out[3] = uint8_t(alpha);
      }
    }
    return;
  }
  const Curves curves(m_fromLinear);
  const Matrix matrix = m_fromWorking.value_or(kIdentity);
  const bool identity = !m_fromWorking;
  for (size_t i = 0; i < count; ++i, rgba += 4, bgra += 4) {
    const float a = rgba[3];
    float r = rgba[0];
    float g = rgba[1];
    float b = rgba[2];
    int alpha = 255;
    // Opaque pixels need no division and keep alpha 255.
    if (a != 1) {
      alpha = quantizeAlpha(a);
      // Reached for NaN, negative and tiny alpha, below about 0.002, so the division that follows
      // has a positive divisor. An alpha above 1 is stored as 255, while its colours are still
      // divided by the real value.
      if (alpha == 0) {
        std::fill(bgra, bgra + 4, uint8_t(0));
        continue;
      }
      const float inverseAlpha = 1 / a;
      r *= inverseAlpha;
      g *= inverseAlpha;
      b *= inverseAlpha;
    }
    if (!identity)
      applyMatrix(matrix, r, g, b);
    // The curves give encoded straight colours, and quantize() premultiplies them again: 0.25
    // under alpha 128 is stored as 32.
    const uint8_t blue = quantize(curves.blue(b), alpha);
    const uint8_t green = quantize(curves.green(g), alpha);
    const uint8_t red = quantize(curves.red(r), alpha);
    bgra[0] = blue;
    bgra[1] = green;
    bgra[2] = red;
    bgra[3] = uint8_t(alpha);
  }
}

}  // namespace platform
