#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Errors of the photo library. File system failures of the library's own folder travel as POSIX
// errors instead, with the path that failed.
inline constexpr std::string_view PHPhotosErrorDomain = "PHPhotosErrorDomain";

enum PHPhotosError : int64_t {
  PHPhotosErrorInvalid = -1,  // the store failed (a database error, a library too new to read)
  PHPhotosErrorUserCancelled = 3072,  // the program was interrupted before the change was made
  PHPhotosErrorIdentifierNotFound = 3201,
  PHPhotosErrorChangeNotSupported = 3300,
  PHPhotosErrorInvalidResource = 3302,  // a file offered to the library that it cannot take
  PHPhotosErrorAccessRestricted = 3310,
  PHPhotosErrorAccessUserDenied = 3311,
  // The library on disk cannot be used as it is. Its user info holds the library's folder
  // (NSFilePathErrorKey) and the cause alone (NSLocalizedFailureReasonErrorKey).
  PHPhotosErrorLibraryDamaged = 3900,      // a database missing beside originals, unreadable or failing its checks
  PHPhotosErrorLibraryNotWritable = 3901,  // a folder or file of the library that this program cannot write
  PHPhotosErrorLibraryNotFound = 3902,     // no library where one was to be read
  PHPhotosErrorLibraryInUse = 3903,        // another program has it open, for what needs it alone
};

}  // namespace platform
