#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pipeline/ShareActionViewController.h"
#include "platform/extension/NSExtensionMain.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "share/TakenFileNames.h"

namespace platform {
class UIApplication;
}

namespace lumetra {

// CopyToLumetra's controller: copies every staged file into the Documents folder it shares with
// the editor, under a name no entry there has, and opens the editor on the copy or the folder.
class ShareViewController : public ShareActionViewController {
 public:
  static platform::ExtensionDeclaration declaration();

  // The shared Documents folder, made when missing; nothing when the app-group container cannot
  // be had.
  static std::optional<std::string> sharedDocumentsPath();
  // A path in `destination`'s folder whose name no entry of that folder has, compared without
  // regard to letter case or Unicode normal form: the destination itself, then "name-1.ext",
  // "name-2.ext" …, the first free one. The folder is listed once.
  static std::string uniqueFileNameUsingNumber(const std::string& destination,
                                               platform::NSFileManager& fileManager);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void setOutlet(const std::string& name, const platform::UIStoryboard::Outlet& outlet) override;
  // Starts a run that names its copies from a fresh listing of the shared folder.
  void receiveImages() override;
  // Removes the hidden half-written copies that runs killed while copying left in the shared
  // Documents folder; copies under way in other runs stay.
  static void removeAbandonedCopies();
  // Copies the staged file under its name without leading dots (so that it is never hidden;
  // "shared" when nothing is left); `completion` runs before this returns, with the copy's path as
  // the identifier. Main queue only. When the file's own name is taken, the copy is named as
  // `uniqueFileNameUsingNumber` names it, from the run's taken names: the shared folder is listed
  // at the first such copy, and every name the run takes is added. A name that someone else takes
  // after the listing is given up for the next free one.
  void importURL(const platform::NSURL& url, ImportCompletion completion) override;
  void importComplete() override;
  void openAppStore(const std::shared_ptr<platform::UIApplication>& application);

  std::shared_ptr<platform::NSLayoutConstraint> widthConstraint() const { return m_widthConstraint.lock(); }
  std::shared_ptr<platform::NSLayoutConstraint> heightConstraint() const { return m_heightConstraint.lock(); }
  std::shared_ptr<platform::NSLayoutConstraint> imageViewHeight() const { return m_imageViewHeight.lock(); }
  std::shared_ptr<platform::UIView> containerView() const { return m_containerView.lock(); }

 private:
  std::weak_ptr<platform::NSLayoutConstraint> m_widthConstraint;
  std::weak_ptr<platform::NSLayoutConstraint> m_heightConstraint;
  std::weak_ptr<platform::NSLayoutConstraint> m_imageViewHeight;
  std::weak_ptr<platform::UIView> m_containerView;
  std::optional<TakenFileNames> m_takenNames;  // main queue only; the current run's
};

}  // namespace lumetra
