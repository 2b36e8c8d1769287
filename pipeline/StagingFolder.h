#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/ItemLock.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

namespace lumetra {

// A run's folder for staged files: fresh, named by a new UUID, in the program's private
// temporary folder, and locked for the run's life, so that a sweep at the start of a later run
// removes it only once its run is gone. Attachments are staged into it on item-provider threads,
// each inside an operation; removing it first refuses new operations, asks those that can end
// early (downloads) to end, and waits for those under way, so that a late copy never makes it
// again.
class StagingFolder {
 public:
  // How long removal waits for copies and renderings under way. What one still running after
  // that leaves behind goes with the sweep of the next run.
  static constexpr platform::Duration kPatience = std::chrono::seconds(5);

  // Held while one attachment is staged; ends when destroyed.
  class Operation {
   public:
    explicit Operation(platform::DispatchGroup& group) : m_group(&group) {}
    Operation(Operation&& other) noexcept : m_group(std::exchange(other.m_group, nullptr)) {}
    Operation& operator=(Operation&&) = delete;
    ~Operation() {
      if (m_group)
        m_group->leave();
    }

   private:
    platform::DispatchGroup* m_group;
  };

  // Any thread. Nothing, with the reason, when the temporary folder is refused or the folder
  // cannot be made.
  [[nodiscard]] static std::shared_ptr<StagingFolder> create(platform::NSErrorPtr* error);

  const platform::NSURL& url() const { return m_url; }

  // Any thread: starts staging one attachment; nothing once the folder is being removed. The
  // folder outlives the operation.
  [[nodiscard]] std::optional<Operation> beginOperation();
  // Any thread: `cancel` runs once when removal starts, on the thread that removes the folder (at
  // once when it has started already), so that an operation which could last (a download) ends
  // instead of holding the removal up. It must not wait for the operation.
  void addCancellation(platform::MoveOnlyFunction<void()> cancel);
  // Any thread: refuses new operations, waits (up to kPatience) for those under way, then removes
  // the folder with everything in it. Only the first call does anything.
  void remove();

  explicit StagingFolder(platform::ItemLock lock);

 private:
  const platform::ItemLock m_lock;
  const platform::NSURL m_url;
  platform::DispatchGroup m_operations;
  std::mutex m_mutex;
  bool m_removing = false;                                          // guarded by m_mutex
  std::vector<platform::MoveOnlyFunction<void()>> m_cancellations;  // guarded by m_mutex
};

}  // namespace lumetra
