#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/photos/PHAuthorizationStatus.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"

namespace platform {
class PhotoLibraryStore;
}

namespace platform::testing {

// A photo library in a temporary folder. The user's data place (XDG_DATA_HOME) points into the
// folder while this lives, so the shared photo library is this one too.
class TemporaryPhotoLibrary {
 public:
  TemporaryPhotoLibrary();

  // The temporary folder, for the test's own files.
  const ScopedTemporaryDirectory& folder() const { return m_folder; }
  // The owner's view of the library: no access needed.
  const std::shared_ptr<PHPhotoLibrary>& library() const { return m_library; }
  std::shared_ptr<PhotoLibraryStore> store() const;

  // Performs a change on `library` and waits (boundedly) for its completion: the error, or
  // nothing on success.
  static NSErrorPtr performChangesAndWait(PHPhotoLibrary& library, PHPhotoLibrary::ChangeBlock block);
  NSErrorPtr performChangesAndWait(PHPhotoLibrary::ChangeBlock block) {
    return performChangesAndWait(*m_library, std::move(block));
  }
  // What `lumetra-photos access` does: sets the access a program finds when it asks.
  void setAuthorizationStatus(const std::string& client, PHAuthorizationStatus status) const;

 private:
  ScopedTemporaryDirectory m_folder;
  ScopedEnvironment m_environment;
  std::shared_ptr<PHPhotoLibrary> m_library;
};

}  // namespace platform::testing
