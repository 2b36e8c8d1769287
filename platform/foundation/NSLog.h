#pragma once

#include <string_view>

#include "platform/foundation/ConsoleLog.h"
#include "platform/foundation/NSString+Format.h"

namespace platform {

// Writes one line to the console log, formatted like stringWithFormat: NSLog("error = %@", error).
template <typename... Args>
void NSLog(std::string_view format, const Args&... args) {
  ConsoleLog::write(stringWithFormat(format, args...));
}

}  // namespace platform
