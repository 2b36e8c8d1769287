#include "pipeline/LinkDownload.h"

#include <climits>
#include <future>

#include "common/Utilities_Common.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSString+PercentEncoding.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"

namespace lumetra {

using platform::NSError;
using platform::NSErrorPtr;
using platform::NSURL;

namespace {

constexpr std::string_view kFallbackName = "download";

// The last segment of the URL's path as written, before any percent-decoding: an encoded '/'
// belongs to the name, not to the path.
std::string encodedLastPathSegment(const NSURL& url) {
  // Works on the URL's text: a path and query of "/a/b%2Fc.png?x=1" gives "b%2Fc.png", with the
  // encoded slash still inside the segment.
  const std::string text = url.absoluteString();
  size_t start = text.find(':') + 1;
  // With "//" after the scheme a host comes first, so the path begins at the next '/', '?' or '#'.
  // A URL that is only a host has none of these and yields an empty name, which stagedFileName
  // replaces.
  if (text.compare(start, 2, "//") == 0)
    start = text.find_first_of("/?#", start + 2);
  if (start == std::string::npos)
    return "";
  const std::string path = text.substr(start, text.find_first_of("?#", start) - start);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the transfer's own failures mean to someone who shared a link. Failures without words of
// their own here keep the session's.
NSErrorPtr reasonFor(const NSErrorPtr& error) {
  if (error->domain() != platform::NSURLErrorDomain)
    return error;
  const char* reason = nullptr;
  std::string formatted;
  switch (error->code()) {
    // Why the file could not be written (a full disk, a quota) is what the user can act on.
    case platform::NSURLErrorCannotCreateFile:
    case platform::NSURLErrorCannotWriteToFile: {
      const std::string why = error->userInfoValue(platform::NSLocalizedFailureReasonErrorKey);
      if (why.empty())
        return error;
      formatted = platform::stringWithFormat(localizedString("Download Not Stored Format"),
                                             localizedString(why));
      reason = formatted.c_str();
      break;
    }
    case platform::NSURLErrorTimedOut:
      reason = error->userInfoValue(platform::kURLSessionStalledErrorKey).empty()
                   ? "The download took too long"
                   : "The server stopped sending the download";
      break;
    case platform::NSURLErrorDataLengthExceedsMaximum:
      reason = "The download is larger than a picture may be";
      break;
    case platform::NSURLErrorServerCertificateUntrusted:
      reason = "The server's certificate is not trusted";
      break;
    case platform::NSURLErrorUnsupportedURL:
      reason = "The link leads to an address that is not https://";
      break;
    default:
      return error;
  }
  return NSError::make(
      error->domain(), error->code(), reason,
      {{std::string(platform::NSURLErrorFailingURLStringErrorKey),
        error->userInfoValue(platform::NSURLErrorFailingURLStringErrorKey)},
       {std::string(platform::NSLocalizedFailureReasonErrorKey), error->localizedDescription()}});
}

}  // namespace

std::optional<NSURL> LinkDownload::stage(
    const NSURL& link,
    const NSURL& received,
    const Limits& limits,
    const std::function<void(const std::shared_ptr<platform::NSURLSessionTask>&)>& started,
    NSErrorPtr& error) {
  const auto fileManager = platform::NSFileManager::defaultManager();
  const platform::NSURLRequest request =
      platform::NSURLRequest::requestWithURL(
          link, platform::NSURLRequestReloadIgnoringLocalCacheData, limits.timeout)
          .withMaximumResponseLength(limits.maximumLength)
          .withHTTPSOnly();
  auto ended = std::make_shared<std::promise<NSErrorPtr>>();
  std::future<NSErrorPtr> outcome = ended->get_future();
  // On the session's thread, which removes the file when this returns: it is only moved here, the
  // rest is done on the staging thread.
  auto task = platform::NSURLSession::sharedSession()->downloadTaskWithRequest(
      request, [received, ended, fileManager](
                   std::optional<NSURL> file,
                   std::shared_ptr<const platform::NSURLResponse> response, NSErrorPtr failure) {
        const auto* http = dynamic_cast<const platform::NSHTTPURLResponse*>(response.get());
        const long status = http ? http->statusCode() : 0;
        if (failure) {
          failure = reasonFor(failure);
        } else if (status < 200 || status > 299) {
          // An error page is never taken for the picture, whatever it holds; it goes at once, so
          // nothing of the link outlives this call.
          if (file)
            static_cast<void>(fileManager->removeItemAtURL(*file));
          failure = NSError::make(
              platform::NSURLErrorDomain, platform::NSURLErrorBadServerResponse,
              platform::stringWithFormat(localizedString("Download Status Format"), status));
        } else if (file) {
          static_cast<void>(fileManager->moveItemAtPath(file->path(), received.path(), &failure));
        }
        ended->set_value(std::move(failure));
      });
  started(task);
  task->resume();
  // The transfer's own timeout bounds the wait.
  error = outcome.get();
  if (error)
    return std::nullopt;

  // Only the file's signature and header are read to tell a picture.
  const auto source = platform::CGImageSourceCreateWithURL(received);
  const auto type = source ? platform::CGImageSourceGetType(source) : std::nullopt;
  // A picture whose decoder this system lacks is still the picture its signature says.
  if (!type || (platform::CGImageSourceGetCount(source) == 0 &&
                !platform::CGImageSourceCopyDecoderUnavailableError(source))) {
    static_cast<void>(fileManager->removeItemAtURL(received));
    error = NSError::make(platform::NSCocoaErrorDomain, platform::NSFileReadCorruptFileError,
                          "Not a picture");
    return std::nullopt;
  }
  const NSURL staged = received.URLByDeletingLastPathComponent().URLByAppendingPathComponent(
      stagedFileName(link, *type));
  if (!fileManager->moveItemAtPath(received.path(), staged.path(), &error)) {
    static_cast<void>(fileManager->removeItemAtURL(received));
    return std::nullopt;
  }
  return staged;
}

std::string LinkDownload::stagedFileName(const NSURL& link, const std::string& type) {
  std::string name =
      platform::stringByRemovingPercentEncodingLeniently(encodedLastPathSegment(link));
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7f)
      c = '_';
  }
  // A name that starts with a dot would be hidden wherever the picture goes.
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty())
    name = kFallbackName;
  const std::optional<std::string> extension =
      platform::UTTypeCopyPreferredTagWithClass(type, platform::kUTTagClassFilenameExtension);
  const auto withExtension = [&extension](const std::string& stem) {
    const bool namesAnImage = platform::UTTypeCreatePreferredIdentifierForTag(
                                  platform::kUTTagClassFilenameExtension,
                                  platform::pathExtension(stem), platform::kUTTypeImage)
                                  .has_value();
    return namesAnImage || !extension ? stem
                                      : platform::stringByAppendingPathExtension(stem, *extension);
  };
  name = withExtension(name);
  if (name.size() > NAME_MAX)
    name = withExtension(std::string(kFallbackName));
  return name;
}

}  // namespace lumetra
