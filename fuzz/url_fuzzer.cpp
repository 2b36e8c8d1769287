// Feeds arbitrary text to the URL parser and to percent-encoding. A URL's text parses back to
// the same URL, and its path's pieces come from its path; any bytes, encoded with any of the
// character sets, decode back to themselves, strictly and leniently.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Check.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString+PercentEncoding.h"
#include "platform/foundation/NSURL.h"

using platform::NSCharacterSet;
using platform::NSURL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  for (const NSCharacterSet* allowed : {&NSCharacterSet::URLPathAllowedCharacterSet(),
                                        &NSCharacterSet::URLQueryAllowedCharacterSet(),
                                        &NSCharacterSet::URLQueryValueAllowedCharacterSet()}) {
    const std::string encoded =
        platform::stringByAddingPercentEncodingWithAllowedCharacters(text, *allowed);
    LX_CHECK(platform::stringByRemovingPercentEncoding(encoded) == text);
    LX_CHECK(platform::stringByRemovingPercentEncodingLeniently(encoded) == text);
  }

  const std::optional<NSURL> url = NSURL::URLWithString(text);
  if (!url)
    return 0;
  const std::optional<NSURL> again = NSURL::URLWithString(url->absoluteString());
  LX_CHECK(again && *again == *url);
  const std::string last = url->lastPathComponent();
  LX_CHECK(url->path().empty() == last.empty());
  LX_CHECK(std::string_view(last).ends_with(url->pathExtension()));
  return 0;
}
