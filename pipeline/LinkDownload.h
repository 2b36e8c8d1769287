#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLSessionTask.h"

namespace lumetra {

// The picture an https:// link names, fetched for staging through the shared URL session. The
// server must prove who it is with a certificate the session trusts, and stay on https through
// every redirection; the transfer is bounded in time and in size, and its body goes to a file as
// it arrives, never whole into memory. It counts only when the server answered 2xx and the content
// reads as a picture by its own signature, whatever the link's name or the server's word say.
class LinkDownload {
 public:
  struct Limits {
    // The whole transfer, redirections included: a large picture over a slow link fits. A server
    // that stalls is given up long before, by the session's timeoutIntervalForRequest.
    platform::NSTimeInterval timeout = 300;
    // Beyond what cameras make, RAW files included, and far from exhausting memory or disk.
    uint64_t maximumLength = 128ull << 20;
  };

  // Called on a staging thread, never the main queue: fetches `link`, an https URL, into
  // `received` (a path in a folder that exists, on the file system of the program's private
  // temporary folder), and when it is a picture gives it its staged name in the same folder.
  // Answers the staged file; or nothing and why, with nothing left at `received`. Returns once the
  // transfer has ended: by the limits' timeout at the latest, at once when it is cancelled.
  // `started` is handed the transfer before it starts, for whoever may have to cancel it.
  [[nodiscard]] static std::optional<platform::NSURL> stage(
      const platform::NSURL& link,
      const platform::NSURL& received,
      const Limits& limits,
      const std::function<void(const std::shared_ptr<platform::NSURLSessionTask>&)>& started,
      platform::NSErrorPtr& error);

  // The name a picture of type `type` fetched from `link` is staged under: the last segment of
  // the link's path, percent-decoded, with '/' and control characters made '_' and leading dots
  // dropped (no hidden file); "download" when that leaves nothing, or a name too long for a file;
  // with the preferred extension of `type` added when the name's own extension names no image type,
  // so that what follows treats it as the picture it is.
  static std::string stagedFileName(const platform::NSURL& link, const std::string& type);
};

}  // namespace lumetra
