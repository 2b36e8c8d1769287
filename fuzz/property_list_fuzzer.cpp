// Feeds arbitrary bytes to the binary property list reader. Whatever it accepts must encode
// again and read back: the reader never hands out something the writer cannot carry, and its
// limits hold for what the writer makes of it.
#include <cstddef>
#include <cstdint>

#include "platform/base/Check.h"
#include "platform/foundation/NSPropertyListSerialization.h"

using platform::NSPropertyListSerialization;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<platform::Value> plist = NSPropertyListSerialization::propertyListWithData(
      {data, size}, platform::NSPropertyListMutableContainersAndLeaves, nullptr, nullptr);
  if (!plist)
    return 0;
  const std::optional<platform::Bytes> encoded = NSPropertyListSerialization::dataWithPropertyList(
      *plist, platform::NSPropertyListBinaryFormat_v1_0, 0, nullptr);
  LX_CHECK(encoded);
  const std::optional<platform::Value> again = NSPropertyListSerialization::propertyListWithData(
      *encoded, platform::NSPropertyListImmutable, nullptr, nullptr);
  LX_CHECK(again);
  return 0;
}
