#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/ImportCompletion.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/extension/ExtensionExitStatus.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIViewController.h"

namespace lumetra {

// The controller both programs build on: it takes the shared items in, stages each as a file,
// previews it, hands it to the subclass's import step, counts it, and ends the request.
// Main queue only, unless an operation says otherwise.
class ShareActionViewController : public platform::UIViewController,
                                  public platform::ExtensionExitStatus {
 public:
  // Shows processed ÷ total on the bar and "processed of total" on the status line.
  virtual void updateUIWithProvidersProcessed(int64_t processed, int64_t total);
  // With 0 remaining, posts the finish (the finished text, then `importComplete`) to the main
  // queue; it runs after the caller's operation has ended.
  virtual void submitFinishBlockIfDone(int64_t remaining);

  // Starts a run: takes every link and picture attachment of the request in, stages each as a
  // file in a fresh staging folder, previews it, hands it to `importURL`, and counts it. Every
  // other attachment is passed over with a line saying so. Call on the main queue after
  // `viewDidLoad`; returns at once.
  virtual void receiveImages();
  // Whether the request holds a link or a picture, which a run would take in.
  bool hasAttachmentsToShare() const;

  // The subclass's import step. Called on the main queue once per staged file, without waiting
  // for earlier imports. `completion` runs exactly once, from any thread, after the file has
  // been read: an owned staged file is deleted as soon as it runs, or as soon as the step says
  // it is done with the file. The base step does nothing.
  virtual void importURL(const platform::NSURL& url, ImportCompletion completion);
  // Called once per run, on the main queue, after the last attachment was counted.
  virtual void importComplete();

  void viewDidLoad() override;
  // Takes the preview, the progress bar, the status line and the finished mark by these names:
  // "imageView", "progressView", "fileStatusLabel", "doneImageView".
  void setOutlet(const std::string& name, const platform::UIStoryboard::Outlet& outlet) override;
  // Ends the extension request, returning its input items unchanged.
  virtual void done();
  virtual void stop();
  // From any thread: shows an alert with one "OK" button on the main queue; `completion` (may
  // be empty) runs when the user taps it.
  virtual void displayError(const std::string& title, const std::string& message,
                            platform::MoveOnlyFunction<void()> completion);

  // 0 when every attachment was imported; 1 when one failed or was passed over (neither a picture
  // nor a link); 2 when there was nothing to import.
  int extensionExitStatus() const override;

  const std::shared_ptr<platform::UIImageView>& imageView() const { return m_imageView; }
  void setImageView(std::shared_ptr<platform::UIImageView> view) { m_imageView = std::move(view); }
  std::shared_ptr<platform::UIProgressView> progressView() const { return m_progressView.lock(); }
  void setProgressView(const std::shared_ptr<platform::UIProgressView>& view) { m_progressView = view; }
  std::shared_ptr<platform::UILabel> fileStatusLabel() const { return m_fileStatusLabel.lock(); }
  void setFileStatusLabel(const std::shared_ptr<platform::UILabel>& label) { m_fileStatusLabel = label; }
  const std::shared_ptr<platform::DispatchQueue>& importQueue() const { return m_importQueue; }
  void setImportQueue(std::shared_ptr<platform::DispatchQueue> queue) { m_importQueue = std::move(queue); }
  std::shared_ptr<platform::UIImageView> doneImageView() const { return m_doneImageView.lock(); }
  void setDoneImageView(const std::shared_ptr<platform::UIImageView>& view) { m_doneImageView = view; }
  bool successful() const { return m_successful.load(); }
  void setSuccessful(bool successful) { m_successful.store(successful); }
  const std::vector<std::string>& assetIDsCreated() const { return m_assetIDsCreated; }
  void setAssetIDsCreated(std::vector<std::string> identifiers) { m_assetIDsCreated = std::move(identifiers); }
  void appendAssetID(std::string identifier) { m_assetIDsCreated.push_back(std::move(identifier)); }

 protected:
  std::shared_ptr<ShareActionViewController> sharedSelf() {
    return std::static_pointer_cast<ShareActionViewController>(shared_from_this());
  }

 private:
  enum class AttachmentKind { Link, Picture, Other };
  static AttachmentKind kindOf(const platform::NSItemProvider& attachment);

  std::shared_ptr<platform::UIImageView> m_imageView;
  std::weak_ptr<platform::UIProgressView> m_progressView;
  std::weak_ptr<platform::UILabel> m_fileStatusLabel;
  std::shared_ptr<platform::DispatchQueue> m_importQueue;
  std::weak_ptr<platform::UIImageView> m_doneImageView;
  std::atomic<bool> m_successful{false};  // cleared from import-completion threads
  std::vector<std::string> m_assetIDsCreated;  // main queue only
  std::optional<int64_t> m_totalAttachments;   // main queue only; set when a run starts
  int64_t m_passedOverAttachments = 0;         // main queue only; set when a run starts
};

}  // namespace lumetra
