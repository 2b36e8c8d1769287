#include "common/Utilities_Common.h"

#include <utility>
#include <vector>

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

}  // namespace lumetra
