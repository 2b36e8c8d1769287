/*
 * Puts a counting step in front of the real file manager. Each override first calls enter, which
 * numbers the call, runs the action planned for that number and answers the planned errno. A
 * nonzero errno ends the override there; zero passes its arguments on to NSFileManager. Plans and
 * counts share one mutex and are keyed by operation, so a plan has to be made before the call it
 * names.
 */
#include "platform/testing/FaultingFileManager.h"

#include <utility>

namespace platform::testing {

namespace {
// The result is false in every case, so that an override can report and return in one statement; a
// null `error` only drops the details.
bool fail(NSErrorPtr* error, int code, const std::string& what) {
  if (error)
    *error = NSError::posix(code, what);
  return false;
}
}  // namespace

void FaultingFileManager::failOperation(Operation operation, int code, int call) {
  std::lock_guard lock(m_mutex);
  // Numbers count from the manager's creation, not from this call: after two copies, the next one
  // is call 3. A second fault for the same call replaces the first.
  m_faults[{operation, call}] = code;
}

void FaultingFileManager::beforeOperation(Operation operation, Action action, int call) {
  std::lock_guard lock(m_mutex);
  // Kept apart from the faults, so one call can have both: the action runs, then the call fails.
  m_actions[{operation, call}] = std::move(action);
}

int FaultingFileManager::calls(Operation operation) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_calls.find(operation);
  return found == m_calls.end() ? 0 : found->second;
}

const char* FaultingFileManager::name(Operation operation) {
  // In the order of Operation.
  static constexpr const char* kNames[] = {"temporaryDirectory", "createDirectory",     "copyItem",    "moveItem",
                                           "removeItem",         "contentsOfDirectory", "containerURL"};
  // The enumerators number from 0, so Copy gives index 2, "copyItem". A new operation needs its
  // name at the same position here.
  return kNames[static_cast<size_t>(operation)];
}

int FaultingFileManager::enter(Operation operation, const std::string& path, const std::string& destination) {
  // Copied out under the lock and run after it is released: an action that calls this manager
  // again would otherwise deadlock on the mutex.
  Action action;
  int code = 0;
  {
    std::lock_guard lock(m_mutex);
    // A missing count starts at 0 and is raised before use, so the first call is number 1. Faulted
    // calls are counted too.
    const std::pair<Operation, int> call{operation, ++m_calls[operation]};
    if (const auto found = m_actions.find(call); found != m_actions.end())
      action = found->second;
    if (const auto found = m_faults.find(call); found != m_faults.end())
      code = found->second;
  }
  if (action)
    action(path, destination);
  return code;
}

std::optional<NSURL> FaultingFileManager::temporaryDirectory(NSErrorPtr* error) {
  // No path is known before the folder exists, so an action gets an empty one.
  if (const int code = enter(Operation::TemporaryDirectory, "")) {
    fail(error, code, "cannot create temporary folder");
    return std::nullopt;
  }
  return NSFileManager::temporaryDirectory(error);
}

bool FaultingFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                                NSErrorPtr* error) {
  if (const int code = enter(Operation::CreateDirectory, path))
    return fail(error, code, "cannot create folder " + path);
  return NSFileManager::createDirectoryAtPath(path, withIntermediateDirectories, error);
}

bool FaultingFileManager::copyItemAtPath(const std::string& source, const std::string& destination,
                                         NSErrorPtr* error, CopyDurability durability) {
  // A fault here returns before the real copy begins, so the move that would end it is not counted
  // either.
  if (const int code = enter(Operation::Copy, source, destination))
    return fail(error, code, "cannot copy to " + destination);
  return NSFileManager::copyItemAtPath(source, destination, error, durability);
}

bool FaultingFileManager::moveItemAtPath(const std::string& source, const std::string& destination,
                                         NSErrorPtr* error) {
  if (const int code = enter(Operation::Move, source, destination))
    return fail(error, code, "cannot move " + source + " to " + destination);
  return NSFileManager::moveItemAtPath(source, destination, error);
}

bool FaultingFileManager::removeItemAtPath(const std::string& path, NSErrorPtr* error) {
  if (const int code = enter(Operation::Remove, path))
    return fail(error, code, "cannot remove " + path);
  return NSFileManager::removeItemAtPath(path, error);
}

bool FaultingFileManager::enumerateContentsOfDirectoryAtPath(const std::string& path,
                                                             const std::function<void(std::string_view)>& visit,
                                                             NSErrorPtr* error) {
  if (const int code = enter(Operation::ContentsOfDirectory, path))
    return fail(error, code, "cannot list " + path);
  return NSFileManager::enumerateContentsOfDirectoryAtPath(path, visit, error);
}

std::optional<NSURL> FaultingFileManager::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) {
  // There is no error to fill in, so whatever errno was planned, the caller just sees no
  // container.
  if (enter(Operation::Container, groupIdentifier))
    return std::nullopt;
  return NSFileManager::containerURLForSecurityApplicationGroupIdentifier(groupIdentifier);
}

}  // namespace platform::testing
