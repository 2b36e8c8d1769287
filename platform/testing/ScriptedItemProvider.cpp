/*
 * Both loads pack the scripted answer and the completion into one closure and hand it to a common
 * step. That step posts it to the global queue, or keeps it while the provider is held. Kept
 * replies share one list, so they leave oldest first whichever load made them.
 */
#include "platform/testing/ScriptedItemProvider.h"

#include "platform/base/Check.h"
#include "platform/dispatch/DispatchQueue.h"

namespace platform::testing {

void ScriptedItemProvider::answer(MoveOnlyFunction<void()> reply) {
  std::lock_guard lock(m_lock);
  ++m_loads;
  // Clearing `held` affects later loads only; replies already kept still need releaseNext().
  if (held) {
    m_held.push_back(std::move(reply));
    return;
  }
  auto shared = std::make_shared<MoveOnlyFunction<void()>>(std::move(reply));
  DispatchQueue::global()->async([shared] { (*shared)(); });
}

void ScriptedItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                     LoadItemCompletion completion) {
  auto shared = std::make_shared<LoadItemCompletion>(std::move(completion));
  // The answer is copied now, so setting the fields later does not alter a reply already held.
  answer([shared, item = item, error = itemError] { std::move(*shared)(item, error); });
}

void ScriptedItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                                          LoadInPlaceCompletion completion) {
  auto shared = std::make_shared<LoadInPlaceCompletion>(std::move(completion));
  answer([shared, url = inPlaceURL, own = inPlaceIsOwnFile, error = inPlaceError] {
    std::move(*shared)(url, own, error);
  });
}

size_t ScriptedItemProvider::pendingAnswers() const {
  std::lock_guard lock(m_lock);
  return m_held.size();
}

void ScriptedItemProvider::releaseNext() {
  std::lock_guard lock(m_lock);
  // There must be a held reply: pendingAnswers() above zero says so.
  LX_CHECK(!m_held.empty());
  auto shared = std::make_shared<MoveOnlyFunction<void()>>(std::move(m_held.front()));
  m_held.erase(m_held.begin());
  DispatchQueue::global()->async([shared] { (*shared)(); });
}

int ScriptedItemProvider::loadsStarted() const {
  std::lock_guard lock(m_lock);
  return m_loads;
}

}  // namespace platform::testing
