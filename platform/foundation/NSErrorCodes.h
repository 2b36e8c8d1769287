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
// Transfers of the URL session; the failing address is under NSURLErrorFailingURLStringErrorKey.
inline constexpr std::string_view NSURLErrorDomain = "NSURLErrorDomain";

enum NSCocoaErrorCode : int64_t {
  NSFileNoSuchFileError = 4,         // there is no file (or folder) to work on
  NSFileReadCorruptFileError = 259,  // the file is there but is not what was asked for
  NSFileReadNoSuchFileError = 260,
  NSFileReadTooLargeError = 263,
  NSFileWriteNoPermissionError = 513,  // a place that cannot be written to, or trusted
  NSUserCancelledError = 3072,         // the user ended the work
  NSFeatureUnsupportedError = 3328,    // what was asked needs something this system lacks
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

enum NSURLErrorCode : int64_t {
  NSURLErrorUnknown = -1,
  NSURLErrorCancelled = -999,
  NSURLErrorBadURL = -1000,
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,  // a scheme other than http and https, also by redirection
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorBadServerResponse = -1011,  // not HTTP, or header fields without end
  NSURLErrorDataLengthExceedsMaximum = -1103,  // the body is longer than the request allows
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateUntrusted = -1202,  // no trusted chain, or not issued for the host
  NSURLErrorCannotCreateFile = -3000,  // no temporary file for a download
  NSURLErrorCannotWriteToFile = -3003,  // a download's body could not be written
};

}  // namespace platform
