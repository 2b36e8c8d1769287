/*
 * Looks up a type identifier from the URL's path extension and answers each question from it: RAW
 * and image by conformance, so that subtypes count, and the GoPro test by equality.
 */
#include "common/FileClassification.h"

#include "platform/types/UTType.h"

namespace lumetra {
namespace {

bool conformsTo(const std::optional<platform::NSURL>& url, std::string_view type) {
  const std::optional<std::string> uti = utiForURL(url);
  // Without an identifier this stops at false, before the dereference.
  return uti && platform::UTTypeConformsTo(*uti, type);
}

}  // namespace

std::optional<std::string> utiForURL(const std::optional<platform::NSURL>& url) {
  if (!url)
    return std::nullopt;
  return platform::UTTypeCreatePreferredIdentifierForTag(platform::kUTTagClassFilenameExtension,
                                                         url->pathExtension());
}

bool isRAW(const std::optional<platform::NSURL>& url) {
  return conformsTo(url, platform::kUTTypeRawImage);
}

bool isImage(const std::optional<platform::NSURL>& url) {
  return conformsTo(url, platform::kUTTypeImage);
}

// An empty optional compares unequal to the string, so an absent URL answers false.
bool urlMustUseExtendedRAW(const std::optional<platform::NSURL>& url) {
  // Exact, case-sensitive: the registry's own spelling of the GoPro type.
  return utiForURL(url) == "com.gopro.gpr";
}

}  // namespace lumetra
