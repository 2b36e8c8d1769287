#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pipeline/ShareActionViewController.h"
#include "platform/extension/NSExtensionMain.h"
#include "platform/photos/PHAssetCollection.h"

namespace platform {
class UIApplication;
}

namespace lumetra {

// LumetraAction's controller: asks for the photo library, finds or makes the album "Sent to
// Lumetra", imports every staged picture into it, and opens the editor on what it made.
class ActionViewController : public ShareActionViewController {
 public:
  static platform::ExtensionDeclaration declaration();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void setOutlet(const std::string& name, const platform::UIStoryboard::Outlet& outlet) override;

  // Asks for photo-library access; `handler` gets whether it was granted, on the library's thread.
  // Refused or restricted access is explained in an alert 0.2 s later.
  void requestPhotoLibraryAuthorization(std::shared_ptr<platform::UIViewController> presenter,
                                        std::function<void(bool)> handler);
  // Finds the album among the top-level collections (the last match wins) or creates it.
  // `completion` runs on the main queue with the album, or none.
  void findOrCreateSpecialAlbumWithCompletion(
      std::function<void(std::shared_ptr<platform::PHAssetCollection>)> completion);

  void importURL(const platform::NSURL& url, ImportCompletion completion) override;
  void importComplete() override;
  void openAppStore(const std::shared_ptr<platform::UIApplication>& application);

  // 1 when the photo library cannot be used (damaged, not writable), 3 when access to it was not
  // granted; otherwise as the base controller says.
  int extensionExitStatus() const override;

  std::shared_ptr<platform::PHAssetCollection> assetCollection() const { return m_assetCollection; }
  void setAssetCollection(std::shared_ptr<platform::PHAssetCollection> collection) {
    m_assetCollection = std::move(collection);
  }
  std::optional<std::string> assetCollectionID() const;
  void setAssetCollectionID(std::optional<std::string> identifier);
  const std::shared_ptr<platform::UIView>& containerView() const { return m_containerView; }

 private:
  std::shared_ptr<platform::PHAssetCollection> m_assetCollection;  // set before intake, then read-only
  mutable std::mutex m_assetCollectionIDLock;
  std::optional<std::string> m_assetCollectionID;  // atomic accessors
  std::shared_ptr<platform::UIView> m_containerView;
  std::atomic<bool> m_accessGranted{true};
  std::atomic<bool> m_libraryUnavailable{false};
};

}  // namespace lumetra
