/*
 * Makes a run's locked folder, admits stagers into it and tears it down. One mutex guards both the
 * removing flag and the cancellation list, so an operation either joins the group before removal
 * waits on it or is refused. Cancellations and the wait itself run outside that mutex.
 */
#include "pipeline/StagingFolder.h"

#include "platform/foundation/NSFileManager.h"

namespace lumetra {

using platform::NSFileManager;

std::shared_ptr<StagingFolder> StagingFolder::create(platform::NSErrorPtr* error) {
  const auto fileManager = NSFileManager::defaultManager();
  const std::optional<platform::NSURL> temporary = fileManager->temporaryDirectory(error);
  if (!temporary)
    return nullptr;
  std::optional<platform::ItemLock> lock =
      platform::ItemLock::create(temporary->path(), "", platform::ItemLock::Kind::Directory, error);
  if (!lock)
    return nullptr;
  return std::make_shared<StagingFolder>(std::move(*lock));
}

// m_url reads m_lock, which works because m_lock is declared first and so is initialised first.
StagingFolder::StagingFolder(platform::ItemLock lock)
    : m_lock(std::move(lock)), m_url(platform::NSURL::fileURLWithPath(m_lock.path())) {}

std::optional<StagingFolder::Operation> StagingFolder::beginOperation() {
  std::lock_guard lock(m_mutex);
  if (m_removing)
    return std::nullopt;
  // Entered under the mutex: once remove() has set the flag, no operation can slip in behind its
  // wait.
  m_operations.enter();
  return Operation(m_operations);
}

void StagingFolder::addCancellation(platform::MoveOnlyFunction<void()> cancel) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_removing) {
      m_cancellations.push_back(std::move(cancel));
      return;
    }
  }
  cancel();
}

void StagingFolder::remove() {
  std::vector<platform::MoveOnlyFunction<void()>> cancellations;
  {
    std::lock_guard lock(m_mutex);
    if (m_removing)
      return;
    m_removing = true;
    // Taken out so they run unlocked; a callback that calls back into this object would otherwise
    // deadlock.
    cancellations.swap(m_cancellations);
  }
  for (const auto& cancel : cancellations)
    cancel();
  // Removed even when an operation outlives the patience or something in it resists: the folder's
  // lock goes with this process, so the next run's sweep takes whatever stays.
  static_cast<void>(m_operations.wait(kPatience));
  static_cast<void>(NSFileManager::defaultManager()->removeItemAtURL(m_url));
}

}  // namespace lumetra
