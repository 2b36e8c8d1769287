// Split toning: tints the shadows and the highlights of a picture with colours of their own, and
// the whole picture with a third, each with a brightness change of its own.
//
// Each of highlights, shadows and overall is (hue 0..1, saturation 0..1, luma change), the luma
// change already divided by 20 (-0.05..0.05). balance is 0.5 for an even split between shadows
// and highlights; more gives the highlights a larger share of the tones, less the shadows.
// gammaCorrected is 0 when the pixel is linear light; the toning is then worked out on the
// sRGB-encoded values, where equal steps look equal, and the result is decoded again.

// Rec. 709 luma weights. They add up to 1, so adding the same amount to r, g and b moves luma by
// exactly that amount, and an offset whose weighted sum is 0 leaves luma alone.
#define LUMA_WEIGHTS ((float3)(0.2126f, 0.7152f, 0.0722f))

// How far a full-saturation tint moves a mid-grey towards its hue, as a share of the hue's colour.
#define TINT_STRENGTH 0.5f

// The luma changes arrive as -0.05..0.05; four times that, up to a fifth of the tonal range,
// is plainly visible without crushing the shadows or burning out the highlights.
#define LUMA_SCALE 4.0f

// The fully saturated colour of `hue`, on the hue circle red, yellow, green, cyan, blue, magenta.
// Each channel is a trapezoid wave over the six sixths of the circle, shifted per channel; the
// wrap uses floor, which costs far less than fmod per pixel.
float3 hueColor(float hue) {
  float3 phase = hue * 6.0f + (float3)(0.0f, 4.0f, 2.0f);
  float3 wrapped = phase - 6.0f * floor(phase / 6.0f);
  return clamp(fabs(wrapped - 3.0f) - 1.0f, 0.0f, 1.0f);
}

// The change that moves a colour of luma `luma` towards `tone`'s hue by `weight`, in colour and
// brightness. The colour part is the hue's colour minus its own luma: it adds chroma but no luma.
// It is scaled down towards black and white, where there is no room for colour without clipping
// (which would change luma after all), so black stays black and white stays white.
float3 toneOffset(float3 tone, float luma, float weight) {
  float3 hue = hueColor(tone.x);
  float3 chroma = hue - dot(hue, LUMA_WEIGHTS);
  float room = 2.0f * fmin(luma, 1.0f - luma);
  float3 tint = chroma * (tone.y * TINT_STRENGTH * clamp(room, 0.0f, 1.0f));
  float lift = tone.z * LUMA_SCALE;
  return weight * (tint + lift);
}

colorkernel float4 splitToning(sample_t pixel, float3 highlights, float3 shadows, float3 overall,
                               float balance, float gammaCorrected) {
  // The tint is a property of the colour, not of its coverage: work on straight colour.
  float4 color = unpremultiply(pixel);
  float3 rgb = color.xyz;
  bool linearLight = gammaCorrected == 0.0f;
  if (linearLight)
    rgb = linear_to_srgb(rgb);

  // Luma of the encoded values, as the eye ranks tones, decides what is shadow and highlight.
  float luma = dot(rgb, LUMA_WEIGHTS);

  // The balance shifts every tone before it is sorted: above 0.5 more of the picture counts as
  // highlight. Squared ramps leave the midtones mostly to the overall tint, so a shadow tint
  // never reaches the brightest tones and a highlight tint never reaches the darkest.
  float position = clamp(luma + (balance - 0.5f), 0.0f, 1.0f);
  float highlightWeight = position * position;
  float shadowWeight = (1.0f - position) * (1.0f - position);

  // All three offsets are measured from the original colour, so their order does not matter.
  float3 offset = toneOffset(highlights, luma, highlightWeight) +
                  toneOffset(shadows, luma, shadowWeight) +
                  toneOffset(overall, luma, 1.0f);
  rgb += offset;

  if (linearLight)
    rgb = srgb_to_linear(rgb);
  // Coverage is not a colour: alpha passes through unchanged.
  return premultiply((float4)(rgb, color.w));
}
