/*
 * Answers one property of a file from a single statx call, so mode and times belong to the same
 * moment. The file is examined before the key is compared, so a missing file and an unknown key
 * both give nothing. The type and package answers combine that mode with the name's extension.
 */
#include "platform/foundation/NSURL+ResourceValues.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/foundation/NSDate.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {
double seconds(const struct statx_timestamp& time) {
  return static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9;
}

// The mode chooses the parent type first, so the extension can only pick among types of that kind.
std::string typeIdentifier(const NSURL& url, mode_t mode) {
  if (S_ISDIR(mode)) {
    return UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, url.pathExtension(),
                                                 kUTTypeDirectory)
        .value_or(std::string(kUTTypeFolder));
  }
  if (S_ISREG(mode)) {
    return UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, url.pathExtension(),
                                                 kUTTypeData)
        .value_or(std::string(kUTTypeData));
  }
  return std::string(kUTTypeItem);
}
}  // namespace

std::optional<Value> resourceValueForKey(const NSURL& url, std::string_view key) {
  if (!url.isFileURL())
    return std::nullopt;
  struct statx status;
  // Flags of 0 follow links: a link to a folder has the folder's mode but its own name's
  // extension.
  if (::statx(AT_FDCWD, url.path().c_str(), 0, STATX_TYPE | STATX_MTIME | STATX_BTIME, &status) !=
      0)
    return std::nullopt;
  const mode_t mode = status.stx_mode;
  if (key == NSURLTypeIdentifierKey)
    return Value(typeIdentifier(url, mode));
  if (key == NSURLIsDirectoryKey)
    return Value::boolean(S_ISDIR(mode));
  if (key == NSURLIsPackageKey)
    return Value::boolean(S_ISDIR(mode) && UTTypeConformsTo(typeIdentifier(url, mode), kUTTypePackage));
  if (key == NSURLCreationDateKey) {
    // statx can succeed without a birth time; only the returned mask tells whether stx_btime was
    // filled.
    const bool hasBirthTime = (status.stx_mask & STATX_BTIME) != 0;
    const double since1970 = seconds(hasBirthTime ? status.stx_btime : status.stx_mtime);
    return Value::date(NSDate::dateWithTimeIntervalSince1970(since1970).timeIntervalSinceReferenceDate());
  }
  return std::nullopt;
}

}  // namespace platform
