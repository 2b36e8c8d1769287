/*
 * Copies the shared files one at a time into the app group's Documents folder, then opens the
 * editor on the result. Once the view has loaded, leftovers of interrupted copies are removed and
 * the run starts; the base class drives it and hands over each file through importURL, then calls
 * importComplete. The set of taken names lives for one run: receiveImages drops it, importURL
 * builds it again and adds to it. The view code sizes the panel from the window and draws its
 * background beneath the preview.
 */
#include "share/ShareViewController.h"

#include <cerrno>

#include "common/MainApplicationCommand.h"
#include "common/PHURLAsset.h"
#include "common/ProductConstants.h"
#include "common/Utilities_Common.h"
#include "platform/dispatch/MainThread.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace lumetra {

using namespace platform;

namespace {
// Each larger value is both threshold and size, and the comparison is strict: exactly 600
// available still gives the smaller panel.
constexpr double kWidePanel = 600, kNarrowPanel = 320;
constexpr double kTallPanel = 600, kShortPanel = 500;
// Taken off the panel's height to get the preview's: 600 leaves 516, 500 leaves 416.
constexpr double kBelowPreview = 84;
// Runs that overlap take each other's names only by the handful; a name still taken after this
// many tries means something else is wrong.
constexpr int kCopyAttempts = 32;
// What a copy is called when its name is nothing but dots.
constexpr const char* kFallbackName = "shared";

// The editor and file managers hide a name that starts with a dot: a shared copy must be seen.
std::string visibleName(std::string name) {
  // For a name of dots alone the search answers npos, which erases the whole string and leads to
  // the fallback; "..a.jpg" becomes "a.jpg".
  name.erase(0, name.find_first_not_of('.'));
  return name.empty() ? kFallbackName : name;
}
}  // namespace

ExtensionDeclaration ShareViewController::declaration() {
  return ExtensionDeclaration{
      std::string(kCopyToLumetraBundleIdentifier), "CopyToLumetra",
      "Copies the files into the Documents folder shared with Lumetra, and opens them in Lumetra.",
      "  0  every item was copied\n"
      "  1  an item could not be copied or is not a picture (each is told on a line)\n"
      "  2  usage error (no item at all), or no item is a picture or a link\n",
      [] { return std::make_shared<ShareViewController>(); },
      {std::string(kAppGroupIdentifier)},
      {},
      "Copy to Lumetra",
      "edit-copy"};
}

std::optional<std::string> ShareViewController::sharedDocumentsPath() {
  const auto fileManager = NSFileManager::defaultManager();
  const auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(
      std::string(kAppGroupIdentifier));
  if (!container)
    return std::nullopt;
  const std::string path = stringByAppendingPathComponent(container->path(), "Documents");
  // A folder that cannot be made is answered like a missing container, so callers have a single
  // failure to handle.
  if (!fileManager->fileExistsAtPath(path) &&
      !fileManager->createDirectoryAtURL(NSURL::fileURLWithPath(path), true))
    return std::nullopt;
  return path;
}

std::string ShareViewController::uniqueFileNameUsingNumber(const std::string& destination,
                                                           NSFileManager& fileManager) {
  // This set lasts for one call, so every call lists the folder; importURL keeps its set for the
  // run instead.
  TakenFileNames names(stringByDeletingLastPathComponent(destination));
  return names.uniquePath(destination, fileManager);
}

void ShareViewController::loadView() {
  loadViewFromStoryboard("CopyToLumetra");
}

void ShareViewController::setOutlet(const std::string& name, const UIStoryboard::Outlet& outlet) {
  if (const auto* constraint = std::get_if<std::shared_ptr<NSLayoutConstraint>>(&outlet)) {
    if (name == "widthConstraint")
      m_widthConstraint = *constraint;
    else if (name == "heightConstraint")
      m_heightConstraint = *constraint;
    else if (name == "imageViewHeight")
      m_imageViewHeight = *constraint;
    // Constraints end here whatever their name; the base class is not asked about them.
    return;
  }
  if (name == "containerView") {
    if (const auto* view = std::get_if<std::shared_ptr<UIView>>(&outlet))
      m_containerView = *view;
    return;
  }
  ShareActionViewController::setOutlet(name, outlet);
}

void ShareViewController::receiveImages() {
  m_takenNames.reset();  // a new run lists the folder afresh
  ShareActionViewController::receiveImages();
}

void ShareViewController::viewDidLoad() {
  ShareActionViewController::viewDidLoad();
  removeAbandonedCopies();
  receiveImages();
}

void ShareViewController::viewWillAppear(bool animated) {
  CGSize windowSize;
  UIEdgeInsets insets;
  // The size is read here because a window, and with it the insets, may be missing earlier.
  if (auto window = view()->window()) {
    windowSize = window->bounds().size;
    insets = window->safeAreaInsets();
  }
  // A 1024 by 768 window without insets gets a 600 by 600 panel.
  const double availableWidth = windowSize.width - (insets.left + insets.right);
  const double availableHeight = windowSize.height - (insets.top + insets.bottom);
  const double width = availableWidth > kWidePanel ? kWidePanel : kNarrowPanel;
  const double height = availableHeight > kTallPanel ? kTallPanel : kShortPanel;
  if (auto constraint = widthConstraint())
    constraint->setConstant(width);
  if (auto constraint = heightConstraint())
    constraint->setConstant(height);
  if (auto constraint = imageViewHeight())
    constraint->setConstant(height - kBelowPreview);

  ShareActionViewController::viewWillAppear(animated);

  auto container = containerView();
  if (!container)
    return;
  // The path uses the computed size, not the container's bounds, so it does not depend on layout
  // having applied the constraints.
  auto layer = roundRectLayer(UIColor::colorWithWhite(0.0, 0.85).CGColor(), CGRectMake(0, 0, width, height));
  container->setBackgroundColor(UIColor::clearColor());
  container->layer()->insertSublayerBelow(layer, imageView() ? imageView()->layer().get() : nullptr);
}

void ShareViewController::importURL(const NSURL& url, ImportCompletion completion) {
  LX_CHECK_MAIN_THREAD();  // the run's taken names are the main queue's
  const auto fileManager = NSFileManager::defaultManager();
  const auto folder = sharedDocumentsPath();
  if (!folder) {
    // Each way out calls the completion once and then returns, so it can be moved from.
    std::move(completion)(false,
                          NSError::make(NSCocoaErrorDomain, NSFileNoSuchFileError,
                                        "The folder shared with Lumetra cannot be found or made."),
                          std::nullopt);
    return;
  }
  const std::string named =
      stringByAppendingPathComponent(*folder, visibleName(lastPathComponent(url.path())));
  const std::string namedFolder = stringByDeletingLastPathComponent(named);
  // The set holds bare names, which mean nothing in another folder, so a change of folder starts a
  // new one.
  if (!m_takenNames || m_takenNames->folder() != namedFolder)
    m_takenNames.emplace(namedFolder);
  std::string destination = named;
  // While no name clashes, this check suffices and the folder is never listed.
  if (fileManager->fileExistsAtPath(destination))
    destination = m_takenNames->uniquePath(named, *fileManager);
  NSErrorPtr error;
  // If "a.jpg" exists, "a-1.jpg" is tried; should someone make that first, the copy fails with
  // EEXIST, the name is recorded and "a-2.jpg" comes next.
  for (int attempt = 1;; ++attempt) {
    const NSURL copy = NSURL::fileURLWithPath(destination);
    const bool copied = fileManager->copyItemAtURL(url, copy, &error);
    // Taken either way: by this copy, or by someone who made the name since the listing.
    const bool nameTaken = !copied && error && error->is(NSPOSIXErrorDomain, EEXIST);
    if (copied || nameTaken)
      m_takenNames->take(lastPathComponent(destination));
    if (copied) {
      std::move(completion)(true, nullptr, PHURLAsset::assetWithURL(copy)->localIdentifier());
      return;
    }
    // Another name cures only a clash, so other errors end the loop at once; the last error is
    // reported.
    if (!nameTaken || attempt == kCopyAttempts)
      break;
    destination = m_takenNames->uniquePath(named, *fileManager);
  }
  std::move(completion)(false, error, std::nullopt);
}

void ShareViewController::removeAbandonedCopies() {
  const auto fileManager = NSFileManager::defaultManager();
  const auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(
      std::string(kAppGroupIdentifier));
  if (!container)
    return;
  // Put together here because sharedDocumentsPath would create a missing folder, which a clean-up
  // does not need.
  const std::string folder = stringByAppendingPathComponent(container->path(), "Documents");
  fileManager->removeAbandonedItemsInDirectoryAtPath(folder, NSFileManager::kCopyInProgressPrefix);
}

void ShareViewController::importComplete() {
  // The callbacks share ownership, so the controller outlives the wait for the opener.
  auto self = std::static_pointer_cast<ShareViewController>(shared_from_this());
  MainApplicationCommand::openAfterRun(
      self,
      [self] {
        // Read when the URL is asked for: exactly one copy is opened for editing, while none or
        // several show the folder.
        const auto& identifiers = self->assetIDsCreated();
        return identifiers.size() == 1
                   ? MainApplicationCommand::URLForCommand(kEditFileCommand, identifiers.front())
                   : MainApplicationCommand::URLForCommand(kViewFilesCommand, std::nullopt);
      },
      [self](const std::shared_ptr<UIApplication>& application) { self->openAppStore(application); },
      [self] { self->done(); });
}

void ShareViewController::openAppStore(const std::shared_ptr<UIApplication>& application) {
  MainApplicationCommand::openStorePage(application);
}

}  // namespace lumetra
