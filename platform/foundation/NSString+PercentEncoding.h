#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSCharacterSet.h"

namespace platform {

// Encodes every byte of `text` outside `allowed` as %XX (upper-case hexadecimal): the bytes of a
// UTF-8 character one by one, and bytes that are not UTF-8 (file names need not be) alike.
std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text,
                                                               const NSCharacterSet& allowed);

// Turns every %XX back into its byte. Nothing when a "%" is not followed by two hexadecimal
// digits. The result may hold any byte, as a file name may.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text);

// The same, but a "%" not followed by two hexadecimal digits stays as it is: a URL typed by hand
// may carry a bare "%", and its path must still be read.
std::string stringByRemovingPercentEncodingLeniently(std::string_view text);

}  // namespace platform
