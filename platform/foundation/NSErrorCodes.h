#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The domains of the platform's errors and the codes that callers compare against, each named
// once. The photo library's own errors are in platform/photos/PHPhotosError.h.

inline constexpr std::string_view NSCocoaErrorDomain = "NSCocoaErrorDomain";
// Codes are errno values; the description names the file or operation that failed.
inline constexpr std::string_view NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view NSItemProviderErrorDomain = "NSItemProviderErrorDomain";

enum NSCocoaErrorCode : int64_t {
  NSFileNoSuchFileError = 4,         // there is no file (or folder) to work on
  NSFileReadCorruptFileError = 259,  // the file is there but is not what was asked for
  NSFileReadNoSuchFileError = 260,
  NSFileReadTooLargeError = 263,
  NSFileWriteNoPermissionError = 513,  // a place that cannot be written to, or trusted
  NSUserCancelledError = 3072,         // the user ended the work
  NSPropertyListReadCorruptError = 3840,
  NSPropertyListWriteInvalidError = 3851,
  // Keyed archives: bytes that are no archive or hold what may not be decoded, an object that
  // is not there, and an object that cannot be archived as asked.
  NSCoderReadCorruptError = 4864,
  NSCoderValueNotFoundError = 4865,
  NSCoderInvalidValueError = 4866,
};

enum NSItemProviderErrorCode : int64_t {
  NSItemProviderItemUnavailableError = -1000,
  // The item cannot be delivered as the type asked for.
  NSItemProviderUnavailableCoercionError = -1200,
};

}  // namespace platform
