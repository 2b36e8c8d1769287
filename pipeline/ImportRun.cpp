#include "pipeline/ImportRun.h"

#include <cerrno>

#include "common/FileClassification.h"
#include "common/Utilities_Common.h"
#include "pipeline/ItemFailure.h"
#include "pipeline/LinkDownload.h"
#include "pipeline/NSCGImage.h"
#include "pipeline/ShareActionViewController.h"
#include "pipeline/Thumbnails.h"
#include "platform/dispatch/BindToQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThread.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/imageio/CGImage.h"
#include "platform/imageio/CGImageDestination.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UserReport.h"

namespace lumetra {

using platform::DispatchQueue;
using platform::NSErrorPtr;
using platform::NSFileManager;
using platform::NSItemProvider;
using platform::NSURL;

namespace {
constexpr double kRenderedPictureQuality = 0.95;
// Where a download arrives in its attachment's folder before it is known to be a picture: a name
// without an image extension, which no staged picture has.
constexpr const char* kReceivingName = ".receiving";

// The extension of the picture type that the file's content tells, when it holds one: bytes
// that only start like a picture are not shared as one.
std::optional<std::string> pictureExtensionBySignature(const NSURL& file) {
  const auto type = platform::PictureFileItemProvider::pictureType(file);
  if (!type || !platform::UTTypeConformsTo(*type, platform::kUTTypeImage))
    return std::nullopt;
  return platform::UTTypeCopyPreferredTagWithClass(*type, platform::kUTTagClassFilenameExtension);
}

// The per-attachment folder is named by the attachment's place in the run, starting at 1.
std::string attachmentFolderName(int64_t attachment) {
  return std::to_string(attachment + 1);
}

// Why a link that is neither file:// nor https:// yields no file.
NSErrorPtr refusedLink(const NSURL& link) {
  // Plain http is refused outright: without a certificate, nothing says the picture is the one
  // the link's server holds.
  const char* reason = link.scheme() == "http"
                           ? "Only https:// links are downloaded: an http:// server cannot prove "
                             "who it is"
                           : "Only file:// and https:// links can be shared";
  return platform::NSError::make(platform::NSItemProviderErrorDomain,
                                 platform::NSItemProviderItemUnavailableError, reason);
}
}  // namespace

ImportRun::ImportRun(std::shared_ptr<ShareActionViewController> controller,
                     std::vector<std::shared_ptr<NSItemProvider>> links,
                     std::vector<std::shared_ptr<NSItemProvider>> images,
                     std::vector<std::string> names, std::shared_ptr<StagingFolder> stagingFolder,
                     NSErrorPtr stagingError)
    : m_controller(std::move(controller)),
      m_links(std::move(links)),
      m_images(std::move(images)),
      m_names(std::move(names)),
      m_total(static_cast<int64_t>(m_links.size() + m_images.size())),
      m_remaining(m_total),
      m_stagingFolder(std::move(stagingFolder)),
      m_stagingError(std::move(stagingError)),
      m_preview(m_controller->imageView()),
      m_stagingRoom(kStagedAhead, static_cast<size_t>(m_total)) {}

void ImportRun::startLoading() {
  // Read now rather than at intake: a panel sized to its window when it appears (after intake
  // has started) would otherwise get previews made for the interface's smaller frame.
  if (auto view = m_preview.lock()) {
    const double scale = platform::UIScreen::mainScreen()->scale();
    m_previewPixelSize = {view->bounds().size.width * scale, view->bounds().size.height * scale};
  }
  auto self = shared_from_this();
  int64_t attachment = 0;
  for (const auto& link : m_links) {
    link->loadItemForTypeIdentifier(
        std::string(platform::kUTTypeURL), platform::Value(),
        [self, attachment](NSItemProvider::Item item, NSErrorPtr error) {
          self->linkLoaded(attachment, std::move(item), std::move(error));
        });
    ++attachment;
  }
  for (const auto& image : m_images) {
    image->loadInPlaceFileRepresentationForTypeIdentifier(
        std::string(platform::kUTTypeImage),
        [self, attachment, image](std::optional<NSURL> url, bool ownFile, NSErrorPtr error) {
          self->inPlaceFileReady(attachment, image, std::move(url), ownFile, std::move(error));
        });
    ++attachment;
  }
}

std::optional<StagingFolder::Operation> ImportRun::beginStaging(NSErrorPtr& error) const {
  if (!m_stagingFolder) {
    error = m_stagingError;
    return std::nullopt;
  }
  auto operation = m_stagingFolder->beginOperation();
  if (!operation)
    error = platform::NSError::make(platform::NSCocoaErrorDomain, platform::NSUserCancelledError, "The run was interrupted.");
  return operation;
}

std::optional<NSURL> ImportRun::stagingDestination(int64_t attachment, const std::string& name,
                                                   NSErrorPtr& error) const {
  if (name.empty() || name == "." || name == ".." || name == "/" ||
      name.find('/') != std::string::npos) {
    error = platform::NSError::make(platform::NSCocoaErrorDomain, platform::NSFileNoSuchFileError, "The link names no file");
    return std::nullopt;
  }
  const NSURL folder = m_stagingFolder->url().URLByAppendingPathComponent(attachmentFolderName(attachment));
  // Never with intermediate folders: a staging folder that is gone stays gone.
  if (!NSFileManager::defaultManager()->createDirectoryAtURL(folder, false, &error))
    return std::nullopt;
  return folder.URLByAppendingPathComponent(name);
}

void ImportRun::stageCopy(int64_t attachment, const NSURL& source, const std::string& name) {
  NSErrorPtr error;
  const auto operation = beginStaging(error);
  const auto destination = operation ? stagingDestination(attachment, name, error) : std::nullopt;
  if (!destination) {
    // Nothing was made in the staging folder, so nothing is owned; the attachment still counts.
    stagingFinished(attachment, std::nullopt, std::move(error), false);
    return;
  }
  // A staged copy goes with the run, whichever way it ends: it is not worth a flush.
  const bool copied = NSFileManager::defaultManager()->copyItemAtURL(
      source, *destination, &error, NSFileManager::CopyDurability::Scratch);
  stagingFinished(attachment, *destination, copied ? nullptr : std::move(error), true);
}

void ImportRun::stageDownload(int64_t attachment, const NSURL& link) {
  NSErrorPtr error;
  const auto operation = beginStaging(error);
  const auto received =
      operation ? stagingDestination(attachment, kReceivingName, error) : std::nullopt;
  if (!received) {
    stagingFinished(attachment, std::nullopt, std::move(error), false);
    return;
  }
  const auto staged = LinkDownload::stage(
      link, *received, LinkDownload::Limits(),
      [this](const std::shared_ptr<platform::NSURLSessionTask>& task) {
        m_stagingFolder->addCancellation([weakTask = std::weak_ptr(task)] {
          if (const auto running = weakTask.lock())
            running->cancel();
        });
      },
      error);
  if (!staged) {
    // Nothing of a failed download stays in the staging folder, not even the attachment's folder.
    removeStagedFile(*received);
    stagingFinished(attachment, std::nullopt, std::move(error), false);
    return;
  }
  stagingFinished(attachment, *staged, nullptr, true);
}

void ImportRun::linkLoaded(int64_t attachment, NSItemProvider::Item item, NSErrorPtr error) {
  const NSURL* url = std::get_if<NSURL>(&item);
  if (!url)
    stagingFinished(attachment, std::nullopt, std::move(error), false);
  else if (url->isFileURL())
    m_stagingRoom.enter(attachment, [self = shared_from_this(), attachment, url = *url] {
      self->stageCopy(attachment, url, url.lastPathComponent());
    });
  else if (url->scheme() == "https")
    m_stagingRoom.enter(attachment, [self = shared_from_this(), attachment, url = *url] {
      self->stageDownload(attachment, url);
    });
  else
    stagingFinished(attachment, std::nullopt, refusedLink(*url), false);
}

void ImportRun::inPlaceFileReady(int64_t attachment, const std::shared_ptr<NSItemProvider>& provider,
                                 std::optional<NSURL> url, bool ownFile, NSErrorPtr error) {
  if (error) {
    stagingFinished(attachment, std::move(url), std::move(error), false);
    return;
  }
  if (!url) {
    stagingFinished(attachment, std::nullopt, nullptr, false);
    return;
  }
  auto self = shared_from_this();
  if (isImage(url)) {
    m_stagingRoom.enter(attachment, [self, attachment, url = *url] {
      self->stageCopy(attachment, url, url.lastPathComponent());
    });
    return;
  }
  // A file that does not say it is a picture may still be one by its signature: its bytes are
  // shared whole, under its type's extension, rather than rendered again without what it holds
  // besides pixels. The user's own file keeps its name; a file the provider made up for what
  // it delivered (piped in) gets a number, as a rendered picture does.
  if (const auto extension = pictureExtensionBySignature(*url)) {
    const std::string stem = ownFile ? url->lastPathComponent()
                                     : platform::stringWithFormat("shared-%ld", ++m_renderCounter);
    m_stagingRoom.enter(attachment, [self, attachment, url = *url, name = stem + "." + *extension] {
      self->stageCopy(attachment, url, name);
    });
    return;
  }
  // Neither: the provider renders the picture itself, once there is room for what it renders.
  // Numbered now, in the order the files arrived.
  const int64_t number = ++m_renderCounter;
  m_stagingRoom.enter(attachment, [self, attachment, number, provider] {
    provider->loadItemForTypeIdentifier(
        std::string(platform::kUTTypeImage), platform::Value(),
        [self, attachment, number](NSItemProvider::Item item, NSErrorPtr loadError) {
          self->pictureLoaded(attachment, number, std::move(item), std::move(loadError));
        });
  });
}

void ImportRun::pictureLoaded(int64_t attachment,
                              int64_t number,
                              NSItemProvider::Item item,
                              NSErrorPtr error) {
  const auto* picture = std::get_if<std::shared_ptr<platform::UIImage>>(&item);
  // A picture that does not render fails with its reason: the file it was delivered in did not
  // read as a picture, so it is not handed on in its place.
  if (!picture || !*picture || error) {
    stagingFinished(attachment, std::nullopt, std::move(error), false);
    return;
  }
  // Pixels decoded on first use fail here rather than as a write that went wrong.
  const platform::CGImageRef bitmap = (*picture)->CGImage();
  if (!bitmap || bitmap->data().empty()) {
    stagingFinished(
        attachment, std::nullopt,
        platform::NSError::make(platform::NSCocoaErrorDomain, platform::NSFileReadCorruptFileError,
                                "The picture is damaged"),
        false);
    return;
  }
  NSErrorPtr stagingError;
  const auto operation = beginStaging(stagingError);
  if (!operation) {
    // Nowhere to render to: the picture fails, and the delivered file is not passed on instead.
    stagingFinished(attachment, std::nullopt, std::move(stagingError), false);
    return;
  }
  const NSURL file =
      m_stagingFolder->url().URLByAppendingPathComponent(platform::stringWithFormat("shared-%ld.jpg", number));
  // The bitmap is written as stored: its orientation is neither applied nor recorded.
  platform::ValueDictionary properties{
      {platform::Value(platform::kCGImageDestinationLossyCompressionQuality),
       platform::Value::real(kRenderedPictureQuality)}};
  const platform::Value options(properties);
  const auto destination =
      platform::CGImageDestinationCreateWithURL(file, std::string(platform::kUTTypeJPEG), 1, options);
  platform::CGImageDestinationAddImage(destination, (*picture)->CGImage(), options);
  // A picture that could not be written is told as such, not as the missing file its import finds.
  NSErrorPtr renderError;
  if (!platform::CGImageDestinationFinalize(destination))
    renderError = platform::NSError::posix(EIO, file.path());
  // The preview comes from the bitmap at hand rather than from decoding what was just written.
  std::shared_ptr<NSCGImage> preview;
  if (!renderError && !m_preview.expired())
    preview = thumbnailImageForCGImage((*picture)->CGImage(), previewMaxPixelSize());
  stagingFinished(attachment, file, std::move(renderError), true, std::move(preview));
}

int64_t ImportRun::previewMaxPixelSize() const {
  return static_cast<int64_t>(std::max(m_previewPixelSize.width, m_previewPixelSize.height));
}

void ImportRun::stagingFinished(int64_t attachment, std::optional<NSURL> url, NSErrorPtr error, bool owned,
                                std::shared_ptr<NSCGImage> preview) {
  auto self = shared_from_this();
  m_controller->importQueue()->async([self, attachment, url = std::move(url), error = std::move(error), owned,
                                      thumbnail = std::move(preview)]() mutable {
    // A preview with no view left to show it is not made.
    if (!thumbnail && url && !self->m_preview.expired())
      thumbnail = thumbnailImageForURL(*url, self->previewMaxPixelSize(), false);
    // A picture too large to preview (past the decode limits, or too many pixels for a format
    // with no reduced decode) goes on whole; only its preview is missing, and the user is told
    // why rather than left with an empty panel. Its header alone says so.
    const bool tooLargeToPreview = url && !error && (!thumbnail || !thumbnail->cgImage()) &&
                                   platform::CGImageSourceIsTooLargeToPreviewAtIndex(
                                       platform::CGImageSourceCreateWithURL(*url), 0);
    DispatchQueue::main()->async([self, attachment, url, error, owned, thumbnail,
                                  tooLargeToPreview] {
      if (tooLargeToPreview) {
        platform::UserReport::tell(
            platform::stringWithFormat(localizedString("Too Large To Preview Format"),
                                       self->m_names.at(static_cast<size_t>(attachment))),
            platform::UserReport::Kind::Notice);
      }
      if (thumbnail) {
        if (auto view = self->m_preview.lock()) {
          view->setImage(thumbnail->cgImage() ? std::make_shared<platform::UIImage>(thumbnail->cgImage())
                                              : nullptr);
        }
      }
      if (error)
        platform::NSLog("error = %@", error);
      self->handOffStagedFile(attachment, url, owned, error);
    });
  });
}

void ImportRun::handOffStagedFile(int64_t attachment, std::optional<NSURL> url, bool owned,
                                  NSErrorPtr stagingError) {
  // A copy or a rendering that failed is the attachment's reason: what it names is missing or
  // partial, and its import would only fail again, for a reason that is not the user's.
  if (!url || (owned && stagingError)) {
    if (url)
      removeStagedFile(*url);
    else
      platform::NSLog("no image URL provided");
    m_stagingRoom.leave(attachment);
    attachmentFailed(attachment, stagingError);
    countAttachment(std::nullopt);
    return;
  }
  auto self = shared_from_this();
  auto counted = platform::bindToQueue(
      DispatchQueue::main(),
      platform::OnceCompletion<void(bool, NSErrorPtr, std::optional<std::string>)>(
          [self, attachment](bool success, NSErrorPtr reason, std::optional<std::string> assetID) {
            if (!success)
              self->attachmentFailed(attachment, reason);
            self->countAttachment(std::move(assetID));
          }));
  ImportCompletion completion(
      [self, stagingError, counted = std::move(counted)](bool success, NSErrorPtr importError,
                                                          std::optional<std::string> assetID) mutable {
        if (!success)
          self->m_controller->setSuccessful(false);
        // Only what was really made counts: a failed import may still name what it had reserved.
        if (!success)
          assetID.reset();
        // A file handed on as delivered may fail for a reason of its own, or for the one it came with.
        std::move(counted)(success, importError ? importError : stagingError, std::move(assetID));
      },
      // The place goes to the next attachment as soon as the file is no longer read, even when
      // the answer waits for the user.
      [self, attachment, url = *url, owned] {
        if (owned)
          self->removeStagedFile(url);
        self->m_stagingRoom.leave(attachment);
      });
  m_controller->importURL(*url, std::move(completion));
}

void ImportRun::attachmentFailed(int64_t attachment, const NSErrorPtr& error) {
  m_controller->setSuccessful(false);
  ItemFailure::report(m_names.at(static_cast<size_t>(attachment)), error);
}

void ImportRun::countAttachment(std::optional<std::string> assetID) {
  LX_CHECK_MAIN_THREAD();  // the count ends the run exactly once
  // The last one: whatever was staged has been imported and removed, so the folder goes too.
  if (--m_remaining == 0 && m_stagingFolder)
    m_stagingFolder->remove();
  m_controller->updateUIWithProvidersProcessed(m_total - m_remaining, m_total);
  if (assetID)
    m_controller->appendAssetID(std::move(*assetID));
  m_controller->submitFinishBlockIfDone(m_remaining);
}

void ImportRun::removeStagedFile(const NSURL& url) const {
  const auto fileManager = NSFileManager::defaultManager();
  // What stays goes with the staging folder at the end of the run.
  static_cast<void>(fileManager->removeItemAtURL(url));
  // The attachment's own folder goes too, unless it is the staging folder itself (a rendered
  // picture) or still holds something.
  const NSURL folder = url.URLByDeletingLastPathComponent();
  if (m_stagingFolder && !(folder == m_stagingFolder->url())) {
    const auto remaining = fileManager->contentsOfDirectoryAtPath(folder.path());
    if (remaining && remaining->empty())
      static_cast<void>(fileManager->removeItemAtURL(folder));
  }
}

}  // namespace lumetra
