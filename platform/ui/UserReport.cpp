/*
 * Logs the line on the calling thread, then queues it for the presentation host, if one exists.
 */
#include "platform/ui/UserReport.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSLog.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPresentationHost.h"

namespace platform {

void UserReport::tell(const std::string& line, Kind kind) {
  NSLog("%@", line);
  // Captured by copy, since the caller's string may be gone when this runs.
  DispatchQueue::main()->async([line, kind] {
    if (const auto& host = UIApplication::sharedApplication()->presentationHost())
      host->tellUser(line, kind);
  });
}

}  // namespace platform
