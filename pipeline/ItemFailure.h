#pragma once

#include <string>

#include "platform/foundation/NSError.h"

namespace lumetra {

// The line that tells the user one shared item was not shared, and why, in the user's language.
class ItemFailure {
 public:
  // "<name>: <reason>".
  static std::string line(const std::string& itemName, const std::string& reason);
  // The reason an error gives, translated where the string tables know it: a system error by its
  // number, any other by its description; an absent error says the item delivered nothing.
  static std::string reason(const platform::NSErrorPtr& error);
  // Tells the user the line for an item that was not shared for `reason`, or that failed with
  // `error`. Main queue only.
  static void report(const std::string& itemName, const std::string& reason);
  static void report(const std::string& itemName, const platform::NSErrorPtr& error);
};

}  // namespace lumetra
