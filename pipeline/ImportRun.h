#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "pipeline/NSCGImage.h"
#include "pipeline/StagingFolder.h"
#include "pipeline/StagingRoom.h"
#include "platform/ui/UIImageView.h"

namespace lumetra {

class ShareActionViewController;

// One run of the pipeline: the attachments taken in, the staging folder, and the counting that
// ends the run. The closures of the run share it; it lives until the last of them is released.
//
// Every attachment is staged in a folder of its own inside the staging folder, so two attachments
// with the same file name are both staged under that name, and an import never reads or deletes
// another attachment's file. The staging folder goes when the last attachment is counted. It holds
// the files of at most kStagedAhead attachments at once: the others wait to be staged until an
// import ahead of them is done.
// Without a staging folder nothing can be staged: every attachment fails with the reason, and
// the user's own file is never handed on in place of a staged copy.
//
// An attachment that ends without a successful import (nothing staged, or its import failed) makes
// the run unsuccessful and is told on a line of its own, by the name the user knows it by, with
// the first reason it failed for. Only identifiers of successful imports are collected.
class ImportRun : public std::enable_shared_from_this<ImportRun> {
 public:
  ImportRun(std::shared_ptr<ShareActionViewController> controller,
            std::vector<std::shared_ptr<platform::NSItemProvider>> links,
            std::vector<std::shared_ptr<platform::NSItemProvider>> images,
            std::vector<std::string> names, std::shared_ptr<StagingFolder> stagingFolder,
            platform::NSErrorPtr stagingError);

  static constexpr size_t kStagedAhead = 8;

  int64_t total() const { return m_total; }
  // Main queue: starts loading every attachment, links first, all before any completes.
  void startLoading();

 private:
  void linkLoaded(int64_t attachment, platform::NSItemProvider::Item item, platform::NSErrorPtr error);
  void inPlaceFileReady(int64_t attachment, const std::shared_ptr<platform::NSItemProvider>& provider,
                        std::optional<platform::NSURL> url, bool ownFile, platform::NSErrorPtr error);
  void pictureLoaded(int64_t attachment,
                     int64_t number,
                     platform::NSItemProvider::Item item,
                     platform::NSErrorPtr error);
  // Any thread: copies `source` into the staging folder as attachment number `attachment`, under
  // `name`.
  void stageCopy(int64_t attachment, const platform::NSURL& source, const std::string& name);
  // Any thread but the main queue: fetches the picture `link` names into the staging folder as
  // attachment number `attachment`, and returns when the transfer has ended. The transfer is one
  // staging operation from start to end: removing the staging folder cancels it.
  void stageDownload(int64_t attachment, const platform::NSURL& link);
  // Any thread: staging may go on until the operation ends; nothing, and why, when there is no
  // staging folder or it is being removed.
  [[nodiscard]] std::optional<StagingFolder::Operation> beginStaging(
      platform::NSErrorPtr& error) const;
  // Where attachment number `attachment` is staged under `name`; nothing when the name could
  // leave the staging folder or the folder cannot be made.
  [[nodiscard]] std::optional<platform::NSURL> stagingDestination(
      int64_t attachment, const std::string& name, platform::NSErrorPtr& error) const;
  // Any thread: one attachment is staged, or failed. Its preview is made from the staged file on the
  // import queue unless `preview` already is one.
  void stagingFinished(int64_t attachment, std::optional<platform::NSURL> url, platform::NSErrorPtr error,
                       bool owned, std::shared_ptr<NSCGImage> preview = nullptr);
  // The longer side of a preview, in pixels.
  int64_t previewMaxPixelSize() const;
  // Main queue: hands one staged file to the import step, or counts the attachment without one.
  // `stagingError` is why staging went wrong, if it did.
  void handOffStagedFile(int64_t attachment, std::optional<platform::NSURL> url, bool owned,
                         platform::NSErrorPtr stagingError);
  // Main queue: attachment `attachment` was not shared, for `error`.
  void attachmentFailed(int64_t attachment, const platform::NSErrorPtr& error);
  // Main queue: one attachment is accounted for.
  void countAttachment(std::optional<std::string> assetID);
  void removeStagedFile(const platform::NSURL& url) const;

  const std::shared_ptr<ShareActionViewController> m_controller;
  const std::vector<std::shared_ptr<platform::NSItemProvider>> m_links;
  const std::vector<std::shared_ptr<platform::NSItemProvider>> m_images;
  const std::vector<std::string> m_names;  // by attachment: links first, then images
  const int64_t m_total;
  int64_t m_remaining;  // main queue only
  const std::shared_ptr<StagingFolder> m_stagingFolder;
  const platform::NSErrorPtr m_stagingError;  // why there is no staging folder
  const std::weak_ptr<platform::UIImageView> m_preview;
  platform::CGSize m_previewPixelSize;  // set on the main queue before anything loads
  std::atomic<int64_t> m_renderCounter{0};
  StagingRoom m_stagingRoom;
};

}  // namespace lumetra
