#include "common/Utilities_Common.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/base/Check.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString+Format.h"

namespace lumetra {

namespace {
// What the bundle answers for an absent key when asked with it as the value. A translation that
// is exactly this text therefore counts as absent too.
const std::string kMissingKeySentinel = "<!>";
}  // namespace

std::string localizedString(const std::string& key) {
  return localizedStringAndWarn(key, false);
}

std::string localizedStringAndWarn(const std::string& key, bool warn) {
  const std::shared_ptr<platform::NSBundle> bundle = platform::NSBundle::mainBundle();
  std::string text = bundle->localizedStringForKey(key, kMissingKeySentinel, "");
  if (text != kMissingKeySentinel)
    return text;
  text = bundle->localizedStringForKey(key, kMissingKeySentinel, "Common");
  if (text != kMissingKeySentinel)
    return text;
  return key;
}

LanguageCode currentLanguageCode() {
  const std::vector<std::string> preferred = platform::NSBundle::mainBundle()->preferredLocalizations();
  if (preferred.empty())
    return LanguageCodeOther;
  // Tested in this order; the numbering is the reporter's, not the order.
  static const std::pair<const char*, LanguageCode> kCodes[] = {
      {"en", LanguageCodeEnglish},          {"fr", LanguageCodeFrench},
      {"de", LanguageCodeGerman},           {"es", LanguageCodeSpanish},
      {"zh-HK", LanguageCodeChineseHongKong}, {"zh-Hans", LanguageCodeChineseSimplified},
  };
  for (const auto& [name, code] : kCodes) {
    if (preferred.front() == name)
      return code;
  }
  return LanguageCodeOther;
}

std::string NSStringFromSize2(platform::CGSize size) {
  return platform::stringWithFormat("(%.3f, %.3f)", size.width, size.height);
}

platform::CGRect CGRectMakeWithOriginAndSize(platform::CGPoint origin, platform::CGSize size) {
  return platform::CGRect{origin, size};
}

void dispatch_async_main_queue(platform::MoveOnlyFunction<void()> work) {
  platform::DispatchQueue::main()->async(std::move(work));
}

std::shared_ptr<platform::CAShapeLayer> roundRectLayer(const platform::CGColor& fillColor,
                                                       platform::CGRect rect) {
  constexpr double kCornerRadius = 8;
  auto layer = platform::CAShapeLayer::layer();
  layer->setFillColor(fillColor);
  layer->setPath(platform::CGPathCreateWithRoundedRect(platform::CGRect{{0, 0}, rect.size}, kCornerRadius,
                                                       kCornerRadius, nullptr));
  return layer;
}

std::string keyForLength(const std::string& key, int64_t length) {
  const int64_t keyLength = static_cast<int64_t>(key.size());
  // An empty key stretches to nothing at all; the check below then refuses any positive length.
  const int64_t repeats = keyLength == 0 ? 1 : length / keyLength + 1;
  std::string fullKey;
  if (repeats > 0)
    fullKey.reserve(static_cast<size_t>(repeats) * key.size());
  for (int64_t i = 0; i < repeats; ++i)
    fullKey += key;
  LX_CHECK_WITH_TEXT(static_cast<int64_t>(fullKey.size()) >= length, "fullKey.length >= length");
  return fullKey;
}

std::string processString(const uint8_t* bytes, int32_t length, const std::string& key) {
  const std::string fullKey = keyForLength(key, length);
  std::optional<std::string> finalOutput;
  // A negative length leaves no room even for the closing zero: no text comes of it.
  if (length >= 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    for (int32_t i = 0; i < length; ++i) {
      const auto keyByte = static_cast<uint8_t>(fullKey[static_cast<size_t>(i)]);
      const auto val = static_cast<int8_t>(static_cast<uint8_t>(bytes[i] - keyByte));
      LX_CHECK(val >= 0);
      buffer[static_cast<size_t>(i)] = static_cast<char>(val);
    }
    buffer[static_cast<size_t>(length)] = '\0';
    // Every byte is 7-bit, so the text is valid UTF-8; it ends at the first zero byte.
    finalOutput = std::string(buffer.data());
  }
  LX_CHECK_WITH_TEXT(finalOutput.has_value(), "finalOutput");
  return *std::move(finalOutput);
}

}  // namespace lumetra
