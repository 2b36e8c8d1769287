#pragma once

#include <memory>
#include <mutex>

#include "platform/extension/NSItemProvider.h"

namespace platform {

// A picture piped to the program: streamed once from standard input into a private file named
// "stdin-<UUID>" without an extension (as an in-memory picture from another program arrives), then
// delivered in place or decoded. Input whose first bytes are no picture's signature, that is empty,
// or that grows past 1 GiB fails as soon as that is known, and its file is removed.
//
// The file is held under an exclusive flock for as long as the provider lives, so a sweep of the
// temporary folder can tell a file whose program died from one in use; it is removed when the
// provider goes, or when the program is interrupted.
//
// Shared by reference counting: a loading job holds the provider while it reads the file.
class StandardInputItemProvider final : public NSItemProvider,
                                        public std::enable_shared_from_this<StandardInputItemProvider> {
 public:
  // Main queue: registers the removal of the file with the application's interrupt handlers.
  explicit StandardInputItemProvider(int fd = 0);
  ~StandardInputItemProvider() override;

  std::vector<std::string> registeredTypeIdentifiers() const override;
  void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                 LoadItemCompletion completion) override;
  void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                      LoadInPlaceCompletion completion) override;

 private:
  class SavedFile;

  // The file holding what standard input gave, or why there is none. Any thread; reads once.
  std::pair<std::optional<NSURL>, NSErrorPtr> savedInput();
  // Streams standard input into the saved file; the reason when it holds no picture to share.
  [[nodiscard]] NSErrorPtr streamInput(const NSURL& file);

  const int m_fd;
  const std::shared_ptr<SavedFile> m_saved;  // shared with the interrupt handler
  std::mutex m_lock;
  bool m_read = false;                 // guarded by m_lock
  std::optional<NSURL> m_file;         // guarded by m_lock
  NSErrorPtr m_error;                  // guarded by m_lock
};

}  // namespace platform
