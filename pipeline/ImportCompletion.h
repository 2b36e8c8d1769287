#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/base/OnceCompletion.h"
#include "platform/foundation/NSError.h"

namespace lumetra {

// What an import step answers for one staged file: success, an optional error, and the identifier
// of what it made (the photo-library asset, or the copy), if any. Answered exactly once, from any
// thread, as `std::move(completion)(success, error, identifier)`.
//
// A step that keeps its answer waiting on something other than the file (an alert the user has
// to answer) says first that it is done with the file, so that the file goes and its place in
// staging passes to the next item while the answer waits. Answering says it too.
class ImportCompletion {
 public:
  using Outcome = platform::OnceCompletion<void(bool, platform::NSErrorPtr, std::optional<std::string>)>;

  ImportCompletion() = default;
  ImportCompletion(Outcome outcome, platform::MoveOnlyFunction<void()> fileDone)
      : m_outcome(std::move(outcome)), m_fileDone(std::move(fileDone)) {}
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ImportCompletion> &&
                                                    std::is_constructible_v<Outcome, F&&>>>
  ImportCompletion(F&& outcome) : m_outcome(std::forward<F>(outcome)) {}

  ImportCompletion(ImportCompletion&&) noexcept = default;
  ImportCompletion& operator=(ImportCompletion&&) noexcept = default;

  // The step has read the file and will not read it again. Any thread; only the first call does
  // anything.
  void fileDone();
  void operator()(bool success, platform::NSErrorPtr error, std::optional<std::string> identifier) &&;

 private:
  Outcome m_outcome;
  platform::MoveOnlyFunction<void()> m_fileDone;
};

}  // namespace lumetra
