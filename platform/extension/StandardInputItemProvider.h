#pragma once

#include <mutex>

#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/ItemLock.h"

namespace platform {

// A picture piped to the program: read once from standard input into a private file without an
// extension (as an in-memory picture from another program arrives), then delivered in place or
// decoded.
class StandardInputItemProvider final : public NSItemProvider {
 public:
  explicit StandardInputItemProvider(int fd = 0) : m_fd(fd) {}
  // Removes the saved file.
  ~StandardInputItemProvider() override;

  std::vector<std::string> registeredTypeIdentifiers() const override;
  void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                 LoadItemCompletion completion) override;
  void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                      LoadInPlaceCompletion completion) override;

 private:
  // The file holding what standard input gave, or why there is none. Any thread; reads once.
  std::pair<std::optional<NSURL>, NSErrorPtr> savedInput();

  const int m_fd;
  std::mutex m_lock;
  bool m_read = false;                 // guarded by m_lock
  std::optional<NSURL> m_file;         // guarded by m_lock
  std::optional<ItemLock> m_fileLock;  // guarded by m_lock; held while m_file exists
  NSErrorPtr m_error;                  // guarded by m_lock
};

}  // namespace platform
