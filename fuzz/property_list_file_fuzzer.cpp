// Feeds arbitrary bytes to the property-list reader that reads a file where its objects are, and
// holds it to the reader of bytes in memory: the two read the same lists and refuse the same
// files, and what they read encodes to the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Check.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/testing/FuzzInputFile.h"

using platform::NSPropertyListSerialization;

namespace {

std::optional<platform::Bytes> encoded(const std::optional<platform::Value>& plist) {
  if (!plist)
    return std::nullopt;
  std::optional<platform::Bytes> bytes = NSPropertyListSerialization::dataWithPropertyList(
      *plist, platform::NSPropertyListBinaryFormat_v1_0, 0, nullptr);
  LX_CHECK(bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& input = platform::testing::FuzzInputFile::shared("property-list-input");
  input.rewrite(data, size);
  const int fd = input.fileDescriptor();
  // The reader must leave the descriptor's own offset where it was.
  LX_CHECK(lseek(fd, 3, SEEK_SET) == 3);

  platform::NSErrorPtr fileError;
  const std::optional<platform::Value> fromFile =
      NSPropertyListSerialization::propertyListWithFileDescriptor(
          fd, platform::NSPropertyListMutableContainersAndLeaves, nullptr, &fileError);
  LX_CHECK(lseek(fd, 0, SEEK_CUR) == 3);
  LX_CHECK(fromFile || fileError);
  const std::optional<platform::Value> fromData = NSPropertyListSerialization::propertyListWithData(
      {data, size}, platform::NSPropertyListMutableContainersAndLeaves, nullptr, nullptr);
  LX_CHECK(encoded(fromFile) == encoded(fromData));
  return 0;
}
