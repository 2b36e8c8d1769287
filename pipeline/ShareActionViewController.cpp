/*
 * Turns a share request into one import run and reports how it went. `receiveImages` sorts the
 * attachments into links and pictures, resets the run's state and hands the lists to an
 * `ImportRun`, which starts after a short delay. Progress and the finish go through
 * `updateUIWithProvidersProcessed` and `submitFinishBlockIfDone`, while the import steps are empty
 * here for a subclass to fill. The totals kept when the run starts, together with the success
 * flag, later decide `extensionExitStatus`. Work on the views is posted to the main queue or
 * expected to be there already.
 */
#include "pipeline/ShareActionViewController.h"

#include "common/Utilities_Common.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSString+Format.h"
#include "pipeline/ImportRun.h"
#include "pipeline/ItemFailure.h"
#include "pipeline/StagingFolder.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSLog.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UserReport.h"

namespace lumetra {

using platform::DispatchQueue;

namespace {
// The host app gets a moment to finish presenting the sheet before the loading starts.
constexpr platform::Duration kLoadingDelay = std::chrono::milliseconds(200);
}  // namespace

// With 3 of 4 processed the bar stands at 0.75. The bar and the label are held weakly, so either
// may be gone or never set, and each is updated on its own.
void ShareActionViewController::updateUIWithProvidersProcessed(int64_t processed, int64_t total) {
  // A run with nothing to count shows an empty bar, not 0 ÷ 0.
  const double fraction = total != 0 ? static_cast<double>(processed) / static_cast<double>(total) : 0.0;
  if (auto bar = progressView())
    bar->setProgress(static_cast<float>(fraction));
  if (auto label = fileStatusLabel())
    label->setText(platform::stringWithFormat(localizedString("File Status String Format"), processed, total));
}

// Each call with 0 posts the finish again, so a run must pass 0 just once for `importComplete` to
// run once. The block holds the controller, which therefore lives until the finish has run.
void ShareActionViewController::submitFinishBlockIfDone(int64_t remaining) {
  if (remaining != 0)
    return;
  DispatchQueue::main()->async([self = sharedSelf()] {
    if (auto label = self->fileStatusLabel())
      label->setText(localizedString("File Status Finished"));
    // Every item is in place: the person may put the window away and the editor still opens.
    platform::UIApplication::sharedApplication()->setWorkFinished(true);
    self->importComplete();
  });
}

// Links and pictures are gathered apart, so a run takes all links before all pictures, whatever
// their order in the share. Each list has a list of names beside it, filled in step, so that an
// index means the same attachment in both.
void ShareActionViewController::receiveImages() {
  std::vector<std::shared_ptr<platform::NSItemProvider>> links, images;
  std::vector<std::string> linkNames, imageNames;
  // Only a starting capacity: a larger share makes the lists grow.
  links.reserve(100);
  images.reserve(100);
  int64_t passedOver = 0;
  int64_t position = 0;
  for (const auto& item : extensionContext()->inputItems()) {
    for (const auto& attachment : item->attachments()) {
      // The user knows an item by the name it was shared under, else by its place.
      ++position;
      const std::string name =
          attachment->suggestedName()
              ? *attachment->suggestedName()
              : platform::stringWithFormat(localizedString("Item Number Format"), position);
      const AttachmentKind kind = kindOf(*attachment);
      if (kind == AttachmentKind::Link) {
        links.push_back(attachment);
        linkNames.push_back(name);
      } else if (kind == AttachmentKind::Picture) {
        images.push_back(attachment);
        imageNames.push_back(name);
      } else {
        // A passed-over item is reported here and left out of `total`, so the progress can still
        // reach its end; the count kept for it makes itself felt in the exit status.
        ItemFailure::report(name, localizedString("Not a picture or a link"));
        ++passedOver;
      }
    }
  }
  const int64_t total = static_cast<int64_t>(links.size() + images.size());

  // Posted before the block that starts the loading, so the bar is at zero and the identifiers of
  // an earlier run are cleared before this run adds its own.
  DispatchQueue::main()->async([self = sharedSelf(), total] {
    self->updateUIWithProvidersProcessed(0, total);
    self->m_assetIDsCreated = {};
    self->m_assetIDsCreated.reserve(static_cast<size_t>(total));
  });

  // Nothing to stage, nothing to make: a run without attachments leaves no folder behind.
  platform::NSErrorPtr stagingError;
  // Null has two meanings here, nothing to stage or a folder that could not be made; the branches
  // below tell them apart by `total`.
  std::shared_ptr<StagingFolder> stagingFolder = total > 0 ? StagingFolder::create(&stagingError) : nullptr;
  if (stagingFolder) {
    // An interrupted run takes what it staged with it; a finished one has removed it already.
    platform::UIApplication::sharedApplication()->addInterruptHandler([stagingFolder] { stagingFolder->remove(); });
  } else if (total > 0) {
    platform::NSLog("unable to create temp directory");
    // Every attachment fails with this reason; the system's own words name the folder and what is
    // wrong with it, which the reason's number alone would lose.
    stagingError = platform::NSError::make(
        platform::NSCocoaErrorDomain, platform::NSFileWriteNoPermissionError,
        platform::stringWithFormat(localizedString("Staging Folder Unusable Format"),
                                   stagingError ? stagingError->localizedDescription() : std::string()));
  }
  // A run counts as successful until a failure clears the flag, so this has to be set before the
  // loading starts.
  setSuccessful(true);
  platform::UIApplication::sharedApplication()->setWorkFinished(false);
  m_totalAttachments = total;
  m_passedOverAttachments = passedOver;

  // Names must follow the order links, then pictures. Sharing picture A, link B and picture C
  // gives links [B], pictures [A, C] and names [B, A, C].
  linkNames.insert(linkNames.end(), imageNames.begin(), imageNames.end());
  auto run = std::make_shared<ImportRun>(sharedSelf(), std::move(links), std::move(images),
                                         std::move(linkNames), std::move(stagingFolder), std::move(stagingError));
  if (total == 0) {
    // Nothing would ever be counted, so the run would never finish: end the request instead.
    DispatchQueue::main()->async([self = sharedSelf()] {
      platform::UserReport::tell(
          localizedString("Nothing to share: none of the items is a picture or a link."),
          platform::UserReport::Kind::RunStopped);
      self->done();
    });
    return;
  }
  // The block's copy of `run` keeps it alive through the delay, after the local pointer is gone.
  DispatchQueue::main()->asyncAfter(kLoadingDelay, [run] { run->startLoading(); });
}

// Both `receiveImages` and `hasAttachmentsToShare` ask here, so what is announced as shareable is
// what a run takes in.
ShareActionViewController::AttachmentKind ShareActionViewController::kindOf(
    const platform::NSItemProvider& attachment) {
  // A link that is also a picture is taken as a link.
  if (attachment.hasItemConformingToTypeIdentifier(std::string(platform::kUTTypeURL)))
    return AttachmentKind::Link;
  if (attachment.hasItemConformingToTypeIdentifier(std::string(platform::kUTTypeImage)))
    return AttachmentKind::Picture;
  return AttachmentKind::Other;
}

// Only looks, and stops at the first match; without a context there is nothing to share.
bool ShareActionViewController::hasAttachmentsToShare() const {
  const auto& context = extensionContext();
  if (!context)
    return false;
  for (const auto& item : context->inputItems()) {
    for (const auto& attachment : item->attachments()) {
      if (kindOf(*attachment) != AttachmentKind::Other)
        return true;
    }
  }
  return false;
}

// Neither reads the file nor calls `completion`; an override has to do both.
void ShareActionViewController::importURL(const platform::NSURL& url, ImportCompletion completion) {}

// Does not end the request, so an override that wants it closed after the run calls `done` itself.
void ShareActionViewController::importComplete() {}

void ShareActionViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // Created here, which is one reason a run must wait until the view has loaded.
  m_importQueue = DispatchQueue::createSerial("Import Queue");
  if (auto bar = progressView())
    bar->setProgress(0.0f);
  if (auto label = fileStatusLabel())
    label->setText(localizedString("Preparing"));
  if (auto mark = doneImageView())
    mark->setHidden(true);
}

// An outlet that holds something other than a view, or has an unknown name, is ignored. A view of
// the wrong class fails the cast and leaves that outlet null. Only the image view is owned; the
// other three need another owner to stay alive.
void ShareActionViewController::setOutlet(const std::string& name,
                                          const platform::UIStoryboard::Outlet& outlet) {
  const auto* view = std::get_if<std::shared_ptr<platform::UIView>>(&outlet);
  if (!view)
    return;
  if (name == "imageView")
    setImageView(std::dynamic_pointer_cast<platform::UIImageView>(*view));
  else if (name == "progressView")
    setProgressView(std::dynamic_pointer_cast<platform::UIProgressView>(*view));
  else if (name == "fileStatusLabel")
    setFileStatusLabel(std::dynamic_pointer_cast<platform::UILabel>(*view));
  else if (name == "doneImageView")
    setDoneImageView(std::dynamic_pointer_cast<platform::UIImageView>(*view));
}

void ShareActionViewController::done() {
  const auto& context = extensionContext();
  if (context)
    context->completeRequestReturningItems(context->inputItems(), nullptr);
}

// Stopping completes the request just as finishing does, through whatever `done` a subclass
// provides.
void ShareActionViewController::stop() {
  done();
}

void ShareActionViewController::displayError(const std::string& title, const std::string& message,
                                             platform::MoveOnlyFunction<void()> completion) {
  // The completion can only be moved, so a shared pointer lets both the queued block and the
  // button's handler hold it; the handler outlives the block.
  auto shared = std::make_shared<platform::MoveOnlyFunction<void()>>(std::move(completion));
  dispatch_async_main_queue([self = sharedSelf(), title, message, shared] {
    auto alert = platform::UIAlertController::alertControllerWithTitle(
        title, message, platform::UIAlertControllerStyle::Alert);
    alert->addAction(platform::UIAlertAction::actionWithTitle(
        localizedString("OK"), platform::UIAlertActionStyle::Default, [shared](const auto&) {
          if (*shared)
            (*shared)();
        }));
    self->presentViewController(alert, true, nullptr);
  });
}

// Before a run starts the answer is 0. Passed-over items are not in the total: three pictures and
// a text give 1, but a text alone gives 2, since the empty total is tested first.
int ShareActionViewController::extensionExitStatus() const {
  if (!m_totalAttachments)
    return 0;
  if (*m_totalAttachments == 0)
    return 2;
  return successful() && m_passedOverAttachments == 0 ? 0 : 1;
}

}  // namespace lumetra
