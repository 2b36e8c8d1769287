/*
 * Builds the default text from the virtual classForCoder and the object's address, so subclasses
 * show their own name.
 */
#include "platform/foundation/NSCoding.h"

#include <cstdio>

#include "platform/foundation/NSClass.h"

namespace platform {

std::string NSCoding::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + classForCoder().name() + ": " + address + ">";
}

}  // namespace platform
