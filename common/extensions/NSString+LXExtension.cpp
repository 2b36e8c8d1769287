/*
 * Compares a text with an optional one and reverses a text by enumerating its composed character
 * sequences from the end.
 */
#include "common/extensions/NSString+LXExtension.h"

#include "platform/foundation/NSString+Unicode.h"

namespace lumetra::LXExtension {

bool isNotEqual(std::string_view text, std::optional<std::string_view> other) {
  // An absent other counts as different, even from an empty text.
  return !other || *other != text;
}

std::string reversed(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  platform::enumerateSubstringsInRange(
      text, platform::NSMakeRange(0, platform::length(text)),
      platform::NSStringEnumerationByComposedCharacterSequences |
          platform::NSStringEnumerationReverse,
      [&result](std::string_view substring, platform::NSRange, platform::NSRange, bool&) {
        // The last sequence arrives first, so plain appending reverses: "ab" comes as "b", then
        // "a".
        result.append(substring);
      });
  return result;
}

}  // namespace lumetra::LXExtension
