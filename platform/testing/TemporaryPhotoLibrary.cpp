/*
 * Opens a photo library under a temporary data folder and turns its asynchronous changes into
 * blocking calls. Store access and authorization go through the same library object, and
 * unexpected failures there stop at a check.
 */
#include "platform/testing/TemporaryPhotoLibrary.h"

#include <chrono>
#include <future>

#include "platform/base/Check.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/photos/PhotoLibraryStore.h"

namespace platform::testing {

namespace {
// Far beyond any change a test makes; reached only when a completion never comes.
constexpr auto kChangeTimeout = std::chrono::seconds(60);
}  // namespace

TemporaryPhotoLibrary::TemporaryPhotoLibrary() {
  // Must come before the next line, which asks UserPlaces for the library's directory.
  m_environment.set("XDG_DATA_HOME", m_folder.file("data"));
  m_library = PHPhotoLibrary::libraryAtPath(UserPlaces::photoLibraryDirectory());
}

std::shared_ptr<PhotoLibraryStore> TemporaryPhotoLibrary::store() const {
  auto store = m_library->store();
  LX_CHECK(store);
  return store;
}

NSErrorPtr TemporaryPhotoLibrary::performChangesAndWait(PHPhotoLibrary& library, PHPhotoLibrary::ChangeBlock block) {
  // The completion shares ownership of the promise, so it does not depend on this stack frame.
  auto outcome = std::make_shared<std::promise<NSErrorPtr>>();
  auto future = outcome->get_future();
  library.performChanges(std::move(block), [outcome](bool success, NSErrorPtr error) {
    // Success and a null error must agree, because callers are given only the error.
    LX_CHECK(success == (error == nullptr));
    outcome->set_value(std::move(error));
  });
  LX_CHECK(future.wait_for(kChangeTimeout) == std::future_status::ready);
  return future.get();
}

void TemporaryPhotoLibrary::setAuthorizationStatus(const std::string& client, PHAuthorizationStatus status) const {
  LX_CHECK(store()->setAuthorizationStatus(client, status) == nullptr);
}

}  // namespace platform::testing
