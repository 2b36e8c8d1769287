/*
 * Runs the share action from its first view to its exit status. Once there is something to share,
 * viewDidLoad asks for library access, then finds or creates the album, and only then starts
 * intake with receiveImages, so importURL reads an album that is already set. Each importURL call
 * makes one library change of its own and answers through its completion. importComplete then
 * chooses what to open. A run without access skips intake, goes straight to done(), and leaves a
 * flag from which extensionExitStatus picks the status.
 */
#include "action/ActionViewController.h"

#include "common/MainApplicationCommand.h"
#include "common/ProductConstants.h"
#include "common/Utilities_Common.h"
#include "platform/dispatch/BindToQueue.h"
#include "platform/foundation/NSLog.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHCollectionList.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UserReport.h"

namespace lumetra {

using namespace platform;

namespace {
constexpr Duration kAlertDelay = std::chrono::milliseconds(200);
// Both numbers are also spelled out for users in the text of declaration(), so a change here needs
// the same change there.
constexpr int kAccessNotGrantedExitStatus = 3;
constexpr int kFailureExitStatus = 1;
// Used by the line told in viewDidLoad and by the refusal alert. The usage text in declaration()
// carries its own copy, which has to be kept in step by hand.
constexpr std::string_view kGrantAccessCommand = "lumetra-photos access LumetraAction grant";

// Why the photo library cannot be used, in the user's language.
std::string unavailableLibraryMessage(const NSError& reason) {
  // Only the two messages below use the path and the cause. Any other error falls through to its
  // own localized description.
  const std::string directory = reason.userInfoValue(NSFilePathErrorKey);
  const std::string cause = reason.userInfoValue(NSLocalizedFailureReasonErrorKey);
  if (reason.is(PHPhotosErrorDomain, PHPhotosErrorLibraryDamaged))
    return stringWithFormat(localizedString("The photo library at %@ is damaged: %@"), directory, cause);
  if (reason.is(PHPhotosErrorDomain, PHPhotosErrorLibraryNotWritable))
    return stringWithFormat(localizedString("The photo library at %@ cannot be written: %@"), directory, cause);
  return reason.localizedDescription();
}
}  // namespace

ExtensionDeclaration ActionViewController::declaration() {
  return ExtensionDeclaration{
      std::string(kLumetraActionBundleIdentifier), "LumetraAction",
      "Imports the pictures into the photo library, in the album \"" + std::string(kSpecialAlbumTitle) +
          "\", and opens them in Lumetra.",
      "  0  every item was imported\n"
      "  1  an item could not be imported or is not a picture (each is told on a line), or the photo\n"
      "     library is damaged or cannot be written\n"
      "  2  usage error (no item at all), or no item is a picture or a link\n"
      "  3  no access to the photo library (grant it with: lumetra-photos access LumetraAction grant)\n",
      [] { return std::make_shared<ActionViewController>(); },
      {},
      [] {
        // Built when the callback runs rather than with the declaration, so the translation is
        // looked up at that time.
        return stringWithFormat(
            localizedString("Pictures you share with it are added to the album \u201C%@\u201D."),
            std::string(kSpecialAlbumTitle));
      },
      "Send to Lumetra",
      "document-send"};
}

void ActionViewController::loadView() {
  loadViewFromStoryboard("LumetraAction");
}

// Takes "containerView" for itself and passes every other name to the base class. An outlet of
// that name holding something other than a view is dropped without reaching the base, and
// m_containerView keeps its value.
void ActionViewController::setOutlet(const std::string& name, const UIStoryboard::Outlet& outlet) {
  if (name == "containerView") {
    if (const auto* view = std::get_if<std::shared_ptr<UIView>>(&outlet))
      m_containerView = *view;
    return;
  }
  ShareActionViewController::setOutlet(name, outlet);
}

void ActionViewController::viewDidLoad() {
  ShareActionViewController::viewDidLoad();
  // The captured pointer keeps the controller alive until the library has answered.
  // shared_from_this needs an owning shared_ptr, which the factory in declaration() provides
  // through make_shared.
  auto self = std::static_pointer_cast<ActionViewController>(shared_from_this());
  // Nothing the library could take: the run says so without asking for access or making the album.
  if (!hasAttachmentsToShare()) {
    receiveImages();
    return;
  }
  requestPhotoLibraryAuthorization(self, [self](bool granted) {
    if (!granted) {
      // A library that cannot be opened keeps no answer either: tell which it is.
      if (NSErrorPtr reason = PHPhotoLibrary::sharedPhotoLibrary()->unavailabilityReason()) {
        // This runs on the library's thread, which is why both flags are atomic. Each is written
        // before done() so that the exit status already reflects it when the run ends.
        self->m_libraryUnavailable = true;
        UserReport::tell(unavailableLibraryMessage(*reason), UserReport::Kind::RunStopped);
      } else {
        self->m_accessGranted = false;
        // A refusal has its alert, which says how to allow access; a question nobody could
        // answer has only this line.
        if (PHPhotoLibrary::authorizationStatus() == PHAuthorizationStatusNotDetermined)
          UserReport::tell(
              stringWithFormat(
                  localizedString(
                      "LumetraAction has no access to the photo library. To grant it, run: %@"),
                  std::string(kGrantAccessCommand)),
              UserReport::Kind::RunStopped);
      }
      self->done();
      return;
    }
    self->findOrCreateSpecialAlbumWithCompletion([self](std::shared_ptr<PHAssetCollection> album) {
      // Album and identifier must both be in place before receiveImages, because importURL reads
      // the album without a lock. With no album the run still goes on: pictures are imported but
      // added to no album, and the stored identifier is empty.
      self->setAssetCollection(album);
      self->setAssetCollectionID(album ? std::optional(album->localIdentifier()) : std::nullopt);
      self->receiveImages();
    });
  });
}

// Reports the answer through handler without waiting for the alert, which is only queued here.
// Denied and restricted access get an alert; an undetermined status gets none and is left to the
// caller to explain.
void ActionViewController::requestPhotoLibraryAuthorization(std::shared_ptr<UIViewController> presenter,
                                                            std::function<void(bool)> handler) {
  PHPhotoLibrary::requestAuthorization([presenter, handler](PHAuthorizationStatus status) {
    std::optional<std::string> message;
    if (status == PHAuthorizationStatusDenied)
      message = "Lumetra needs access to the Photo Library";
    else if (status == PHAuthorizationStatusRestricted)
      message = "Restricted: Lumetra needs access to the Photo Library";
    if (message) {
      // The message is copied into the block because the optional is a local that is gone when the
      // delay ends. The captured presenter stays alive until then too.
      DispatchQueue::main()->asyncAfter(kAlertDelay, [presenter, message = *message] {
        // The way back from a refusal is the user's to know: nothing else would ever ask again.
        const std::string text = localizedString(message) + "\n\n" +
                                 stringWithFormat(localizedString("To allow access later, run: %@"),
                                                  std::string(kGrantAccessCommand));
        auto alert = UIAlertController::alertControllerWithTitle(
            localizedString("Cannot Proceed"), text, UIAlertControllerStyle::Alert);
        alert->addAction(UIAlertAction::actionWithTitle(localizedString("Cancel"),
                                                        UIAlertActionStyle::Default, nullptr));
        presenter->presentViewController(alert, true, nullptr);
      });
    }
    // Called for every status, and only Authorized counts as granted.
    handler(status == PHAuthorizationStatusAuthorized);
  });
}

void ActionViewController::findOrCreateSpecialAlbumWithCompletion(
    std::function<void(std::shared_ptr<PHAssetCollection>)> completion) {
  std::shared_ptr<PHAssetCollection> match;
  const auto collections = PHCollectionList::fetchTopLevelUserCollectionsWithOptions(nullptr);
  // The block writes to match by reference, which works because the enumeration finishes before
  // the call returns. It never sets the stop flag, so all collections are visited.
  collections.enumerateObjectsUsingBlock([&](const std::shared_ptr<PHCollection>& collection, size_t, bool*) {
    // The cast gives null for collections that hold no assets directly, such as folders. The
    // subtype test then leaves only regular albums.
    auto album = std::dynamic_pointer_cast<PHAssetCollection>(collection);
    if (!album || album->assetCollectionSubtype() != PHAssetCollectionSubtypeAlbumRegular)
      return;
    const std::string title = album->localizedTitle() ? *album->localizedTitle() : localizedString("Unnamed");
    if (title == kSpecialAlbumTitle)
      match = album;  // the last match wins
  });
  if (match) {
    // Posted rather than called directly, so completion runs on the main queue after this method
    // has returned, just as it does on the creation path.
    dispatch_async_main_queue([completion, match] { completion(match); });
    return;
  }
  // Carries the identifier from the change block to the completion, both of which run
  // independently of this stack frame. It stays empty until the change block fills it.
  auto placeholderID = std::make_shared<std::optional<std::string>>();
  PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
      [placeholderID] {
        // Another run may be making the album right now: the library looks again, under its
        // write lock, and makes it only if it is still missing.
        auto request = PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle(
            std::string(kSpecialAlbumTitle));
        *placeholderID = request->placeholderForCreatedAssetCollection()->localIdentifier();
      },
      bindToQueue(DispatchQueue::main(),
                  PHPhotoLibrary::ChangeCompletion([completion, placeholderID](bool success, NSErrorPtr error) {
                    // Stays null if the change failed or the fetch finds nothing, and completion
                    // is called either way. The placeholder only reserves an identifier, so the
                    // real album has to be fetched once the change has succeeded.
                    std::shared_ptr<PHAssetCollection> album;
                    if (success && *placeholderID) {
                      const auto fetched = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers(
                          {**placeholderID}, nullptr);
                      album = fetched.firstObject();
                    } else if (!success) {
                      NSLog("Error creating folders: %@", error);
                    }
                    completion(album);
                  })));
}

// Creates the asset and its album entry in one change, so that they are committed together.
void ActionViewController::importURL(const NSURL& url, ImportCompletion completion) {
  auto self = std::static_pointer_cast<ActionViewController>(shared_from_this());
  auto assetID = std::make_shared<std::optional<std::string>>();
  // Shared because the library's completion and the alert's callback both need it. It is invoked
  // as an rvalue, which uses it up: each path may call it only once.
  auto sharedCompletion = std::make_shared<ImportCompletion>(std::move(completion));
  PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
      [self, url, assetID] {
        auto request = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url);
        // Without a request nothing is recorded: assetID stays empty and the album is not touched.
        if (!request) {
          NSLog("failed to create request");
          return;
        }
        auto placeholder = request->placeholderForCreatedAsset();
        *assetID = placeholder->localIdentifier();
        // The asset does not exist until the change commits, so its placeholder is what goes into
        // the album.
        if (self->m_assetCollection) {
          auto albumRequest = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(self->m_assetCollection);
          albumRequest->addAssets({placeholder});
        }
      },
      [self, url, assetID, sharedCompletion](bool success, NSErrorPtr error) {
        if (success) {
          std::move (*sharedCompletion)(true, error, *assetID);
          return;
        }
        NSLog("Failed to add asset at url '%@'. %@", url, error);
        // The change is over: the file goes and the next item is staged while the alert waits.
        sharedCompletion->fileDone();
        // The identifier reserved inside the failed change names no asset: none is handed on.
        self->displayError("Error", error ? error->localizedDescription() : "",
                           [sharedCompletion, error] {
                             std::move (*sharedCompletion)(false, error, std::nullopt);
                           });
      });
}

void ActionViewController::importComplete() {
  auto self = std::static_pointer_cast<ActionViewController>(shared_from_this());
  MainApplicationCommand::openAfterRun(
      self,
      [self] {
        // Exactly one new asset opens in the editor; any other number opens the album. One
        // identifier gives an edit URL, while three, or none, give an album URL, so front() is
        // never called on an empty list.
        const auto& identifiers = self->assetIDsCreated();
        return identifiers.size() == 1
                   ? MainApplicationCommand::URLForCommand(kEditAssetCommand, identifiers.front())
                   : MainApplicationCommand::URLForCommand(kViewAlbumCommand, self->assetCollectionID());
      },
      [self](const std::shared_ptr<UIApplication>& application) { self->openAppStore(application); },
      [self] { self->done(); });
}

void ActionViewController::openAppStore(const std::shared_ptr<UIApplication>& application) {
  MainApplicationCommand::openStorePage(application);
}

void ActionViewController::viewWillAppear(bool animated) {
  ShareActionViewController::viewWillAppear(animated);
  if (!m_containerView)
    return;
  // A black backdrop at 85% opacity, shaped from the bounds the container has at this moment. The
  // container's own background is cleared so that it does not fill the corners outside the rounded
  // shape. The layer goes below the image view's layer, if there is one, to keep the picture
  // visible.
  auto layer = roundRectLayer(UIColor::colorWithWhite(0.0, 0.85).CGColor(), m_containerView->bounds());
  m_containerView->setBackgroundColor(UIColor::clearColor());
  m_containerView->layer()->insertSublayerBelow(layer, imageView() ? imageView()->layer().get() : nullptr);
}

// viewDidLoad sets at most one of the two flags. With neither set, the base class decides from how
// the items fared.
int ActionViewController::extensionExitStatus() const {
  if (m_libraryUnavailable)
    return kFailureExitStatus;
  return m_accessGranted ? ShareActionViewController::extensionExitStatus() : kAccessNotGrantedExitStatus;
}

// Returns a copy made under the lock, so the caller's string stays valid if setAssetCollectionID
// replaces the stored one from another thread.
std::optional<std::string> ActionViewController::assetCollectionID() const {
  std::lock_guard lock(m_assetCollectionIDLock);
  return m_assetCollectionID;
}

void ActionViewController::setAssetCollectionID(std::optional<std::string> identifier) {
  std::lock_guard lock(m_assetCollectionIDLock);
  m_assetCollectionID = std::move(identifier);
}

}  // namespace lumetra
