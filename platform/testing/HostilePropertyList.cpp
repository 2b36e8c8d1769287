#include "platform/testing/HostilePropertyList.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/FileDescriptor.h"

namespace platform::testing {

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;
constexpr uint8_t kEmptyDictionary = 0xD0;

// Where the parts of a shape of `size` bytes lie. Offsets and references are one byte: the top
// object sits at 8, which one byte holds, and no other entry is ever read.
struct Layout {
  uint64_t size;
  uint64_t count;
  uint64_t tableOffset;

  static Layout of(HostilePropertyList::Shape shape, uint64_t size) {
    if (size < 64)
      size = 64;
    if (shape == HostilePropertyList::Shape::UnreferencedTable) {
      // The object area must hold `count` one-byte objects and the table `count` entries.
      const uint64_t count = (size - kHeaderSize - kTrailerSize) / 2;
      return {kHeaderSize + 2 * count + kTrailerSize, count, kHeaderSize + count};
    }
    return {size, 1, size - kTrailerSize - 1};
  }

  Bytes trailer() const {
    Bytes out(6, 0);
    out.push_back(1);  // offsets: one byte
    out.push_back(1);  // references: one byte
    for (uint64_t field : {count, uint64_t{0}, tableOffset})
      for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(field >> shift));
    return out;
  }
};

}  // namespace

Bytes HostilePropertyList::make(Shape shape, uint64_t size) {
  const Layout layout = Layout::of(shape, size);
  Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  // `false` (0x08) fills the unreferenced objects and table entries: each is well-formed alone.
  out.resize(layout.size, shape == Shape::UnreferencedTable ? 0x08 : 0x00);
  out[kHeaderSize] = kEmptyDictionary;
  if (shape == Shape::UnreferencedBytes) {
    // One data object with an 8-byte count, spanning the rest of the object area.
    const uint64_t length = layout.tableOffset - kHeaderSize - 1 - 10;
    out[kHeaderSize + 1] = 0x4F;
    out[kHeaderSize + 2] = 0x13;
    for (int i = 0; i < 8; ++i)
      out[kHeaderSize + 3 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
  }
  out[layout.tableOffset] = kHeaderSize;
  const Bytes trailer = layout.trailer();
  std::copy(trailer.begin(), trailer.end(), out.end() - kTrailerSize);
  return out;
}

bool HostilePropertyList::writeSparse(Shape shape, uint64_t size, const std::string& path) {
  const Layout layout = Layout::of(shape, size);
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.isValid() || ::ftruncate(file.get(), static_cast<off_t>(layout.size)) != 0)
    return false;
  // Zero bytes elsewhere are unreferenced objects and table entries that are never looked at.
  const Bytes head = {'b', 'p', 'l', 'i', 's', 't', '0', '0', kEmptyDictionary};
  const uint8_t entry = kHeaderSize;
  const Bytes trailer = layout.trailer();
  return ::pwrite(file.get(), head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
         ::pwrite(file.get(), &entry, 1, static_cast<off_t>(layout.tableOffset)) == 1 &&
         ::pwrite(file.get(), trailer.data(), trailer.size(),
                  static_cast<off_t>(layout.size - kTrailerSize)) ==
             static_cast<ssize_t>(trailer.size());
}

const char* HostilePropertyList::name(Shape shape) {
  return shape == Shape::UnreferencedTable ? "unreferenced table" : "unreferenced bytes";
}

}  // namespace platform::testing
