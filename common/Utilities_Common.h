#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/ui/CAShapeLayer.h"

#include "platform/foundation/CGGeometry.h"

// The common library's plain functions.
namespace lumetra {

// The localization in use, as the metrics reporter numbers it. The numbers are sent to the
// metric endpoints, so they never change; Spanish comes after the two Chinese codes.
enum LanguageCode : int {
  LanguageCodeEnglish = 0,
  LanguageCodeFrench = 1,
  LanguageCodeGerman = 2,
  LanguageCodeChineseHongKong = 3,
  LanguageCodeChineseSimplified = 4,
  LanguageCodeSpanish = 5,
  LanguageCodeOther = 6,
};

// The text for `key` in the user's language: the main bundle's default table, else its table
// "Common", else the key itself. Never logs. Safe from any thread.
std::string localizedString(const std::string& key);
// The same lookup. `warn` is accepted for the callers that pass it and changes nothing.
std::string localizedStringAndWarn(const std::string& key, bool warn);

// The main bundle's localization in use, by exact, case-sensitive name; anything else (a regional
// variant, another script, another letter case, no localization) is LanguageCodeOther.
LanguageCode currentLanguageCode();

// "(%.3f, %.3f)" of the width and height: a size of 1 by 2.5 gives "(1.000, 2.500)".
std::string NSStringFromSize2(platform::CGSize size);

platform::CGRect CGRectMakeWithOriginAndSize(platform::CGPoint origin, platform::CGSize size);

// Posts `work` to the main queue from any thread and returns at once; it runs after the work
// already queued there.
void dispatch_async_main_queue(platform::MoveOnlyFunction<void()> work);

// A new shape layer filled with `fillColor`: a rectangle of `rect`'s size at (0, 0) — the origin
// is ignored — with corners of radius 8. Main queue.
std::shared_ptr<platform::CAShapeLayer> roundRectLayer(const platform::CGColor& fillColor,
                                                       platform::CGRect rect);

// Kernel sources ship scrambled: every stored byte is the plain byte plus the key byte at the same
// position (the key repeated), modulo 256. Plain text is 7-bit. Both functions are pure; data and
// key ship together, so their checks guard a programming error and stop the process.

// `key` repeated whole until it is at least `length` characters: length / key length + 1 times,
// so a length that is a multiple of the key's gets one key more than it needs. Stops the process
// ("fullKey.length >= length") when that is still too short, as with an empty key.
std::string keyForLength(const std::string& key, int64_t length);

// The plain text of the `length` stored bytes at `bytes`, unscrambled with `key`, up to the first
// zero byte. Stops the process when a byte comes out as 128 or more ("val >= 0") or when no text
// can be made, as for a negative length ("finalOutput").
std::string processString(const uint8_t* bytes, int32_t length, const std::string& key);

}  // namespace lumetra
