#pragma once

#include <string>

#include "platform/foundation/CGGeometry.h"

namespace platform {

// "{6000, 4000}": the shortest decimal text that reads back as the same numbers, with a dot for
// the decimal point in every language, since these texts are stored and read back.
std::string NSStringFromCGSize(CGSize size);
// Reads what NSStringFromCGSize writes (blanks around the numbers are allowed); any other text,
// and numbers that are not finite, read as 0 x 0.
CGSize CGSizeFromString(const std::string& text);

}  // namespace platform
