#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/extension/NSItemProvider.h"

namespace platform::testing {

// An item provider whose answers a test writes. Each load is answered on a pool thread. A held
// provider keeps its answers until the test releases them, so a test chooses the order in which
// completions arrive; otherwise they arrive at once, several at a time.
class ScriptedItemProvider final : public NSItemProvider {
 public:
  explicit ScriptedItemProvider(std::vector<std::string> types) : m_types(std::move(types)) {}

  // What the loads answer.
  Item item;
  NSErrorPtr itemError;
  std::optional<NSURL> inPlaceURL;
  bool inPlaceIsOwnFile = true;  // false: a file the provider made for what it delivers
  NSErrorPtr inPlaceError;
  bool held = false;

  std::vector<std::string> registeredTypeIdentifiers() const override { return m_types; }
  void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                 LoadItemCompletion completion) override;
  void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                      LoadInPlaceCompletion completion) override;

  // Held answers waiting to be released.
  size_t pendingAnswers() const;
  // Sends the oldest held answer, on a pool thread.
  void releaseNext();
  // How many loads were asked for.
  int loadsStarted() const;

 private:
  void answer(MoveOnlyFunction<void()> reply);

  const std::vector<std::string> m_types;
  mutable std::mutex m_lock;
  std::vector<MoveOnlyFunction<void()>> m_held;  // guarded by m_lock
  int m_loads = 0;                               // guarded by m_lock
};

}  // namespace platform::testing
