#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/FormatArgument.h"

namespace platform {

// printf-style formatting in the platform's dialect: "%@" prints an object's description (null
// prints "(null)"), numbers take the C conversions (d i u x X o f F e E g G a A s p and %%), with
// flags, width, precision and length modifiers, and "%2$ld" picks an argument by position so that
// translated formats may reorder them.
//
// A directive that has no argument, or that the formatter does not know, stays in the text as it
// was written; an argument of another kind than the directive asks for prints as what it is. Safe
// from any thread.
std::string stringWithFormatArguments(std::string_view format, std::span<const FormatArgument> arguments);

template <typename... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
  const std::array<FormatArgument, sizeof...(Args)> arguments{FormatArgument::from(args)...};
  return stringWithFormatArguments(format, arguments);
}

}  // namespace platform
