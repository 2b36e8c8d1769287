#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSFileManager.h"

namespace platform::testing {

// The real file manager, except where a test asks for a fault: the Nth call of a named operation
// fails with a named errno before it touches the disk, or lets the test act just before it does
// (make the name a copy is about to take, look at the folder). Calls a copy makes itself (its
// final move) count and fault like any other. Safe from any thread; actions run on the calling
// thread, outside the manager's lock.
class FaultingFileManager : public NSFileManager {
 public:
  enum class Operation {
    TemporaryDirectory,
    CreateDirectory,
    Copy,
    Move,
    Remove,
    ContentsOfDirectory,
    Container,
  };
  // The paths of the call: the one it acts on, and its destination for a copy or a move.
  using Action = std::function<void(const std::string& path, const std::string& destination)>;

  // The `call`th call (counted from 1) of `operation` fails with `code`.
  void failOperation(Operation operation, int code, int call = 1);
  // `action` runs just before the `call`th call of `operation` goes to the disk.
  void beforeOperation(Operation operation, Action action, int call = 1);
  // How many times `operation` was called, faulted or not.
  int calls(Operation operation) const;
  static const char* name(Operation operation);

  std::optional<NSURL> temporaryDirectory(NSErrorPtr* error = nullptr) override;
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                             NSErrorPtr* error = nullptr) override;
  bool copyItemAtPath(const std::string& source, const std::string& destination, NSErrorPtr* error = nullptr,
                      CopyDurability durability = CopyDurability::Flushed) override;
  bool moveItemAtPath(const std::string& source, const std::string& destination, NSErrorPtr* error = nullptr) override;
  bool removeItemAtPath(const std::string& path, NSErrorPtr* error = nullptr) override;
  bool enumerateContentsOfDirectoryAtPath(const std::string& path,
                                          const std::function<void(std::string_view)>& visit,
                                          NSErrorPtr* error = nullptr) override;
  std::optional<NSURL> containerURLForSecurityApplicationGroupIdentifier(const std::string& groupIdentifier) override;

 private:
  // Counts the call and runs its action; the errno it must fail with, or 0 to go on.
  int enter(Operation operation, const std::string& path, const std::string& destination = {});

  mutable std::mutex m_mutex;
  std::map<Operation, int> m_calls;                       // guarded by m_mutex
  std::map<std::pair<Operation, int>, int> m_faults;      // guarded by m_mutex
  std::map<std::pair<Operation, int>, Action> m_actions;  // guarded by m_mutex
};

}  // namespace platform::testing
