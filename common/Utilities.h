#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/CodedObject.h"
#include "platform/foundation/NSClass.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

namespace lumetra {

// Keyed archiving with secure coding first and the legacy calls as a fallback. Each helper logs
// the error of its first attempt ("%s: error = %@"), whether or not the fallback then succeeds;
// the fallback's own failures are not logged. The error slot, when given, receives the error the
// helper ends with (none when the fallback succeeded), except where a helper says it is left
// alone. Safe from any thread.
class Utilities {
 public:
  Utilities() = delete;

  // The root object of the archive `data`: with `requiresSecureCoding`, only of `objectClass`;
  // without, of any class (`objectClass` then plays no part). Absent or empty bytes answer nil,
  // log nothing and leave `error` alone.
  static platform::CodedObject unarchivedObjectOfClass(const platform::NSClass& objectClass,
                                                       bool requiresSecureCoding,
                                                       std::optional<std::span<const uint8_t>> data,
                                                       platform::NSErrorPtr* error);

  // The same with any of `classes` allowed. Only absent bytes answer nil quietly: empty bytes are
  // decoded, so they end in a logged error, an error in the slot and nil.
  static platform::CodedObject unarchivedObjectOfClasses(
      const std::vector<const platform::NSClass*>& classes,
      bool requiresSecureCoding,
      std::optional<std::span<const uint8_t>> data,
      platform::NSErrorPtr* error);

  // The archive of `object`, or nothing.
  static std::optional<platform::Bytes> archivedDataWithRootObject(
      const platform::CodedObject& object,
      bool requiringSecureCoding,
      platform::NSErrorPtr* error);
};

}  // namespace lumetra
