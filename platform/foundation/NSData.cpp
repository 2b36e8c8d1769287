/*
 * Moves whole files between disk and memory, turning away URLs that are not file URLs before
 * touching the disk. Errno codes from the file helpers are reduced to nothing or false.
 */
#include "platform/foundation/NSData.h"

#include <fcntl.h>

#include "platform/base/FileDescriptor.h"
#include "platform/base/PosixFile.h"

namespace platform {

std::optional<Bytes> NSData::dataWithContentsOfURL(const NSURL& url, uint64_t maxLength) {
  if (!url.isFileURL())
    return std::nullopt;
  Bytes data;
  if (PosixFile::readWholeFile(url.path(), maxLength, data) != 0)
    return std::nullopt;
  return data;
}

bool NSData::writeToURL(const Bytes& data, const NSURL& url, bool atomically) {
  if (!url.isFileURL())
    return false;
  if (atomically)
    return PosixFile::writeFileAtomically(url.path(), data.data(), data.size(), 0600) == 0;
  FileDescriptor file(
      ::open(url.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  // The close counts too, as some file systems report a failed write only then.
  return file.isValid() && PosixFile::writeAll(file.get(), data.data(), data.size()) == 0 && file.close() == 0;
}

}  // namespace platform
